#pragma once

#include <string>
#include <string_view>

namespace kestrova::uploader {

// The file name the upload request hands to the multipart form: the local name where it is
// UTF-8, else with each byte that is not part of UTF-8 read as Latin-1 (as old Linux and Windows
// code pages wrote them). The service lists names as JSON text, which could not give such bytes
// back as they were sent, so the photo would never be found delivered.
std::string sent_file_name(std::string_view file_name);

// The name a photo's file part carries on the wire, which is the name the service stores and
// lists: sent_file_name, then the form's escapes of a double quote as %22, a carriage return as
// %0D and a line feed as %0A (as browsers do, so a name can never end its header or add one);
// every other byte stays as it is. Whoever compares a local name with the service's names
// compares this form.
std::string wire_name(std::string_view file_name);

}  // namespace kestrova::uploader
