#pragma once

#include <string>
#include <string_view>

// Unicode normal forms of UTF-8 names. macOS hands out decomposed names ("e" + combining acute),
// Windows and cameras composed ones; to the photographer both are the same name. Text that is
// not valid UTF-8 comes back unchanged.
namespace kestrova {

// The composed normal form (NFC).
std::string nfc(std::string_view utf8);

// NFC with letter case folded (simple, one code point for one): the key under which a
// case-insensitive disk (Windows, macOS) holds one file.
std::string case_folded_nfc(std::string_view utf8);

}  // namespace kestrova
