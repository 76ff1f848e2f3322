#pragma once

// gzip bodies for answers that test how a client undoes a content encoding.

#include <cstdint>
#include <string>

namespace stand_in {

std::string gzip(const std::string& bytes);

// A small body that inflates to `count` zero bytes: a decompression bomb.
std::string gzip_of_zeros(std::uint64_t count);

}  // namespace stand_in
