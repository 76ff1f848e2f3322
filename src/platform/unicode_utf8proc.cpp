/*
 * Normal forms through utf8proc, for builds other than Windows. The folded key is made in three
 * passes: compose, lower each code point, compose again. Input that is not UTF-8 falls out of both
 * functions as it came.
 */
#if !defined(_WIN32)

#include <utf8proc.h>

#include <cstdlib>
#include <memory>

#include "platform/unicode_forms.h"

namespace kestrova {

namespace {

const utf8proc_uint8_t* bytes_of(std::string_view text) {
    return reinterpret_cast<const utf8proc_uint8_t*>(text.data());
}

}  // namespace

std::string nfc(std::string_view utf8) {
    utf8proc_uint8_t* mapped = nullptr;
    const utf8proc_ssize_t length =
        utf8proc_map(bytes_of(utf8), static_cast<utf8proc_ssize_t>(utf8.size()), &mapped,
                     static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    // utf8proc allocates the result with malloc, so free must release it; after a failure the
    // pointer is null and nothing is freed.
    const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(mapped, std::free);
    if (length < 0) return std::string(utf8);
    return std::string(reinterpret_cast<const char*>(mapped), static_cast<std::size_t>(length));
}

std::string case_folded_nfc(std::string_view utf8) {
    const std::string composed = nfc(utf8);
    std::string lowered;
    lowered.reserve(composed.size());
    utf8proc_ssize_t at = 0;
    const auto size = static_cast<utf8proc_ssize_t>(composed.size());
    // Each pass reads one code point and moves on by its length in the input, which may differ
    // from the length of its lower-case form.
    while (at < size) {
        utf8proc_int32_t code_point = 0;
        const utf8proc_ssize_t length =
            utf8proc_iterate(bytes_of(composed) + at, size - at, &code_point);
        if (length <= 0) return composed;  // not UTF-8: nfc gave it back unchanged
        // Four bytes hold the longest UTF-8 sequence.
        utf8proc_uint8_t encoded[4];
        const utf8proc_ssize_t written =
            utf8proc_encode_char(utf8proc_tolower(code_point), encoded);
        lowered.append(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(written));
        at += length;
    }
    // A lower-case letter may compose where its capital did not.
    return nfc(lowered);
}

}  // namespace kestrova

#endif
