#pragma once

#include <array>
#include <utility>

#include <QFont>
#include <QString>

#include "platform/platform.h"

class QWidget;

namespace kestrova::app {

// The window's colours, in the order the look is described.
inline constexpr std::array<std::pair<const char*, const char*>, 11> THEME = {{
    {"bg", "#f4f7fb"},
    {"surface", "#ffffff"},
    {"header", "#0f766e"},
    {"header_text", "#ffffff"},
    {"text", "#1f2937"},
    {"muted", "#5b6b7c"},
    {"accent", "#0f766e"},
    {"accent_hover", "#0d5f59"},
    {"danger", "#b42318"},
    {"log_bg", "#0f172a"},
    {"log_text", "#e2e8f0"},
}};

// The colour of a THEME key, e.g. theme_colour("bg") == "#f4f7fb".
QString theme_colour(const char* key);

struct ThemeFonts {
    QFont base;
    QFont title;
    QFont subtitle;
    QFont log;
};

// macOS takes Helvetica Neue and Menlo; every other platform Segoe UI and Consolas.
ThemeFonts theme_fonts(Platform platform = current_platform());

// The named widget styles as one style sheet. A widget takes a style through its dynamic property
// "style" (e.g. "Accent.TButton") or, for the activity log, its object name "log".
QString style_sheet(Platform platform = current_platform());

struct AppliedTheme {
    QString style;  // the style sheet set on the window
    QFont log_font;
};

// Colours, Fusion style (when available), fonts and the named styles for the window.
AppliedTheme apply_theme(QWidget* root, Platform platform = current_platform());

}  // namespace kestrova::app
