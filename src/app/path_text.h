#pragma once

#include <filesystem>
#include <string>

#include <QString>

#include "text/utf8_path.h"

namespace kestrova::app {

// A path as the photographer reads it, in the platform's own form.
inline QString qstring_from_path(const std::filesystem::path& path) {
#ifdef _WIN32
    return QString::fromStdWString(path.wstring());
#else
    return QString::fromStdString(utf8_of(path));
#endif
}

inline std::filesystem::path path_from_qstring(const QString& text) {
#ifdef _WIN32
    return std::filesystem::path(text.toStdWString());
#else
    return path_from_utf8(text.toStdString());
#endif
}

inline QString qs(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

}  // namespace kestrova::app
