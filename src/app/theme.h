#pragma once

#include <array>
#include <utility>

#include <QFont>
#include <QPalette>
#include <QString>

#include "platform/platform.h"

class QWidget;

namespace kestrova::app {

// Light or dark, as the desktop is set.
enum class ColourScheme { light, dark };

using ColourTable = std::array<std::pair<const char*, const char*>, 11>;

// The window's colours, in the order the look is described: the light theme.
inline constexpr ColourTable THEME = {{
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

// The same keys and hues for a dark desktop: the slate greys turned dark, the teal kept.
inline constexpr ColourTable DARK_THEME = {{
    {"bg", "#141b26"},
    {"surface", "#1c2533"},
    {"header", "#115e59"},
    {"header_text", "#ffffff"},
    {"text", "#e5e7eb"},
    {"muted", "#9aa8b8"},
    {"accent", "#0f766e"},
    {"accent_hover", "#0d5f59"},
    {"danger", "#f97066"},
    {"log_bg", "#0b1220"},
    {"log_text", "#e2e8f0"},
}};

using DetailTable = std::array<std::pair<const char*, const char*>, 17>;

// The colours the table above leaves to the toolkit's own look; a dark desktop's toolkit colours
// would otherwise show through in the light theme, and the other way round.
inline constexpr DetailTable THEME_DETAILS = {{
    {"subtitle_text", "#ccfbf1"},
    {"border", "#c8d1dc"},
    {"field", "#ffffff"},
    {"button", "#f4f7fb"},
    {"tab_bg", "#e9eef4"},
    {"disabled_bg", "#e9eef4"},
    {"disabled_text", "#5b6b7c"},
    {"selection", "#0f766e"},
    {"selection_text", "#ffffff"},
    {"log_selection", "#334155"},
    {"focus", "#1e40af"},
    {"valid_bg", "#ecfdf3"},
    {"valid_text", "#067647"},
    {"valid_border", "#abefc6"},
    {"invalid_bg", "#fef3f2"},
    {"invalid_text", "#b42318"},
    {"invalid_border", "#fecdca"},
}};

inline constexpr DetailTable DARK_THEME_DETAILS = {{
    {"subtitle_text", "#ccfbf1"},
    {"border", "#334155"},
    {"field", "#1a2331"},
    {"button", "#1e2836"},
    {"tab_bg", "#1e2836"},
    {"disabled_bg", "#263142"},
    {"disabled_text", "#9aa8b8"},
    {"selection", "#0f766e"},
    {"selection_text", "#ffffff"},
    {"log_selection", "#334155"},
    {"focus", "#93c5fd"},
    {"valid_bg", "#0b2e1f"},
    {"valid_text", "#75e0a7"},
    {"valid_border", "#166534"},
    {"invalid_bg", "#3a1414"},
    {"invalid_text", "#fda29b"},
    {"invalid_border", "#7f1d1d"},
}};

// Every pair of text and background colours the window draws text with, by what shows it.
struct TextRole {
    const char* role;
    const char* text;
    const char* background;
};
inline constexpr std::array<TextRole, 19> TEXT_ROLES = {{
    {"labels, group titles, status line", "text", "bg"},
    {"muted labels, count line, rate", "muted", "bg"},
    {"title", "header_text", "header"},
    {"subtitle", "subtitle_text", "header"},
    {"button", "text", "button"},
    {"accent button", "header_text", "accent"},
    {"accent button under the pointer", "header_text", "accent_hover"},
    {"disabled button", "disabled_text", "disabled_bg"},
    {"entry and selector", "text", "field"},
    {"selected text", "selection_text", "selection"},
    {"selected tab", "text", "surface"},
    {"other tab", "muted", "tab_bg"},
    {"activity log", "log_text", "log_bg"},
    {"selected log text", "log_text", "log_selection"},
    {"valid assignment banner", "valid_text", "valid_bg"},
    {"invalid assignment banner", "invalid_text", "invalid_bg"},
    {"edge of a check box or radio button", "muted", "bg"},
    {"the run strip's failures", "danger", "bg"},
    {"failed rows of the photo list", "danger", "field"},
}};

// The colour of a key of the scheme's tables, e.g. theme_colour("bg") == "#f4f7fb".
QString theme_colour(const char* key, ColourScheme scheme = ColourScheme::light);

// The desktop's scheme, from the lightness of the window colour in the palette the platform
// gave the application (Qt 6.4 has no direct query).
ColourScheme desktop_colour_scheme(const QPalette& palette);
ColourScheme desktop_colour_scheme();

// WCAG contrast ratio of two colours, from 1 to 21.
double contrast_ratio(const QColor& a, const QColor& b);

struct ThemeFonts {
    QFont base;
    QFont title;
    QFont subtitle;
    QFont log;
};

// macOS takes Helvetica Neue and Menlo; every other platform Segoe UI and Consolas.
ThemeFonts theme_fonts(Platform platform = current_platform());

// Every colour role of the window's palette for the scheme, in every state, so that none of the
// desktop's own colours mixes in.
QPalette theme_palette(ColourScheme scheme);

// The named widget styles as one style sheet. A widget takes a style through its dynamic property
// "style" (e.g. "Accent.TButton") or, for the activity log, its object name "log".
QString style_sheet(Platform platform = current_platform(),
                    ColourScheme scheme = ColourScheme::light);

struct AppliedTheme {
    QString style;  // the style sheet set on the window
    QFont log_font;
    ColourScheme scheme = ColourScheme::light;
};

// Colours, Fusion style (when available), fonts and the named styles for the window, in the
// scheme the desktop uses unless one is given.
AppliedTheme apply_theme(QWidget* root, Platform platform = current_platform());
AppliedTheme apply_theme(QWidget* root, Platform platform, ColourScheme scheme);

}  // namespace kestrova::app
