/*
 * Normal forms through the Windows API, which works on UTF-16: names are widened, composed,
 * lowered for the folded key, and narrowed again. A step that cannot be done yields nullopt, and
 * the public functions then fall back to the best text they still have.
 */
#if defined(_WIN32)

#include <windows.h>

#include <optional>

#include "platform/unicode_forms.h"

namespace kestrova {

namespace {

std::optional<std::wstring> wide_of(std::string_view utf8) {
    // The API treats a length of 0 as an error, so without this an empty name would look like
    // invalid UTF-8.
    if (utf8.empty()) return std::wstring();
    const int size = static_cast<int>(utf8.size());
    // The flag makes malformed bytes fail instead of turning into replacement characters; this
    // first call only measures.
    const int length =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
    if (length <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), length);
    return wide;
}

std::string utf8_of_wide(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

std::optional<std::wstring> composed(const std::wstring& wide) {
    if (wide.empty()) return wide;
    const int size = static_cast<int>(wide.size());
    // With no buffer the call returns only an estimated length.
    int estimate = NormalizeString(NormalizationC, wide.data(), size, nullptr, 0);
    // The estimate may fall short; the call says so and gives a better one.
    for (int tries = 0; tries < 10 && estimate > 0; ++tries) {
        std::wstring out(static_cast<std::size_t>(estimate), L'\0');
        const int length = NormalizeString(NormalizationC, wide.data(), size, out.data(), estimate);
        if (length > 0) {
            out.resize(static_cast<std::size_t>(length));
            return out;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
        // A too small buffer returns the new estimate negated: -12 means try again with 12 units.
        estimate = -length;
    }
    return std::nullopt;
}

std::wstring lowered(const std::wstring& wide) {
    if (wide.empty()) return wide;
    std::wstring out(wide.size(), L'\0');
    // The invariant locale keeps the key the same whatever the user's language, Turkish dotted and
    // dotless i included.
    const int length = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.data(),
                                     static_cast<int>(wide.size()), out.data(),
                                     static_cast<int>(out.size()), nullptr, nullptr, 0);
    // A failed mapping keeps the letters as they are, so the key is then only composed.
    if (length <= 0) return wide;
    out.resize(static_cast<std::size_t>(length));
    return out;
}

}  // namespace

std::string nfc(std::string_view utf8) {
    const auto wide = wide_of(utf8);
    const auto normal = wide ? composed(*wide) : std::nullopt;
    return normal ? utf8_of_wide(*normal) : std::string(utf8);
}

std::string case_folded_nfc(std::string_view utf8) {
    const auto wide = wide_of(utf8);
    const auto normal = wide ? composed(*wide) : std::nullopt;
    if (!normal) return std::string(utf8);
    // A lower-case letter may compose where its capital did not.
    const auto again = composed(lowered(*normal));
    // If the second composition fails, the lowered text still serves as the key.
    return utf8_of_wide(again ? *again : lowered(*normal));
}

}  // namespace kestrova

#endif
