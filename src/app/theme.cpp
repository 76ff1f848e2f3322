#include "app/theme.h"

#include <cstring>

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>
#include <QWidget>

namespace kestrova::app {

QString theme_colour(const char* key) {
    for (const auto& [name, colour] : THEME) {
        if (std::strcmp(name, key) == 0) return QString::fromLatin1(colour);
    }
    return {};
}

namespace {

QFont make_font(const char* family, int points, bool bold = false) {
    QFont font(QString::fromLatin1(family), points, bold ? QFont::Bold : QFont::Normal);
    return font;
}

QString css_font(const QFont& font) {
    return QStringLiteral("font-family: \"%1\"; font-size: %2pt; font-weight: %3;")
        .arg(font.family())
        .arg(font.pointSize())
        .arg(font.bold() ? QStringLiteral("bold") : QStringLiteral("normal"));
}

}  // namespace

ThemeFonts theme_fonts(Platform platform) {
    const bool mac = platform == Platform::macos;
    const char* ui = mac ? "Helvetica Neue" : "Segoe UI";
    ThemeFonts fonts{
        make_font(ui, mac ? 11 : 10),
        make_font(ui, mac ? 17 : 16, true),
        make_font(ui, mac ? 11 : 10),
        make_font(mac ? "Menlo" : "Consolas", mac ? 10 : 9),
    };
    // Where the named family is missing, fall back to a fixed-pitch face, as the log expects.
    fonts.log.setStyleHint(QFont::TypeWriter);
    return fonts;
}

QString style_sheet(Platform platform) {
    const ThemeFonts fonts = theme_fonts(platform);
    const auto c = [](const char* key) { return theme_colour(key); };
    QString css;
    // The order follows the named styles: all widgets, frames, header, title, subtitle, muted
    // labels, buttons, accent buttons, progress bar, notebook, notebook tabs.
    css += QStringLiteral("QWidget#root { background: %1; color: %2; }\n").arg(c("bg"), c("text"));
    css += QStringLiteral("QFrame[style=\"TFrame\"] { background: %1; }\n").arg(c("bg"));
    css += QStringLiteral("QFrame[style=\"Header.TFrame\"] { background: %1; }\n").arg(c("header"));
    css += QStringLiteral("QLabel[style=\"Title.TLabel\"] { background: %1; color: %2; %3 }\n")
               .arg(c("header"), c("header_text"), css_font(fonts.title));
    css +=
        QStringLiteral("QLabel[style=\"Subtitle.TLabel\"] { background: %1; color: #ccfbf1; %2 }\n")
            .arg(c("header"), css_font(fonts.subtitle));
    css += QStringLiteral("QLabel[style=\"Muted.TLabel\"] { background: %1; color: %2; }\n")
               .arg(c("bg"), c("muted"));
    css += QStringLiteral("QPushButton { padding: 8px 12px; }\n");
    css += QStringLiteral(
               "QPushButton[style=\"Accent.TButton\"] { padding: 8px 12px; background: %1;"
               " color: #ffffff; border: 1px solid %2; border-radius: 3px; }\n"
               "QPushButton[style=\"Accent.TButton\"]:hover { background: %2; }\n"
               "QPushButton[style=\"Accent.TButton\"]:disabled { background: #dcdad5;"
               " color: #9a9a9a; border: 1px solid #b8b5ae; }\n")
               .arg(c("accent"), c("accent_hover"));
    css += QStringLiteral("QProgressBar { min-height: 12px; max-height: 12px; }\n");
    // Labelled frames share the window's background, with the caption on the border line.
    css += QStringLiteral(
               "QGroupBox { background: %1; border: 1px solid #c8d1dc; border-radius: 4px;"
               " margin-top: 9px; padding-top: 6px; }\n"
               "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
               " left: 8px; padding: 0 4px; }\n")
               .arg(c("bg"));
    css += QStringLiteral("QTabWidget::pane { background: %1; border: 0; }\n").arg(c("bg"));
    // The selected tab stands out: white, with a bar in the accent colour along its top edge;
    // the other tab recedes.
    css += QStringLiteral(
               "QTabBar::tab { padding: 8px 14px; background: #e2e8f0; color: %1;"
               " border: 1px solid #c8d1dc; border-bottom: 0; border-top-left-radius: 4px;"
               " border-top-right-radius: 4px; margin-right: 2px; }\n"
               "QTabBar::tab:selected { background: %2; color: %3; border-top: 3px solid %4; }\n"
               "QTabBar::tab:!selected { margin-top: 3px; }\n")
               .arg(c("muted"), c("surface"), c("text"), c("accent"));
    css += QStringLiteral(
               "QPlainTextEdit#log { background: %1; color: %2; selection-background-color: "
               "#334155; }\n")
               .arg(c("log_bg"), c("log_text"));
    return css;
}

AppliedTheme apply_theme(QWidget* root, Platform platform) {
    QPalette palette = root->palette();
    const QColor bg(theme_colour("bg"));
    const QColor text(theme_colour("text"));
    palette.setColor(QPalette::Window, bg);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Button, bg);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Text, text);
    root->setPalette(palette);
    root->setAutoFillBackground(true);

    // Fusion looks the same on every platform, so the style sheets above it do too; without it the
    // platform's own style stays.
    if (QStyleFactory::keys().contains(QStringLiteral("Fusion"), Qt::CaseInsensitive)) {
        QApplication::setStyle(QStringLiteral("Fusion"));
        root->setPalette(palette);
    }

    const ThemeFonts fonts = theme_fonts(platform);
    root->setFont(fonts.base);
    if (root->objectName().isEmpty()) root->setObjectName(QStringLiteral("root"));
    AppliedTheme applied{style_sheet(platform), fonts.log};
    root->setStyleSheet(applied.style);
    return applied;
}

}  // namespace kestrova::app
