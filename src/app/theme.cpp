#include "app/theme.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>

namespace kestrova::app {

QString theme_colour(const char* key, ColourScheme scheme) {
    const bool dark = scheme == ColourScheme::dark;
    for (const auto& [name, colour] : dark ? DARK_THEME : THEME) {
        if (std::strcmp(name, key) == 0) return QString::fromLatin1(colour);
    }
    for (const auto& [name, colour] : dark ? DARK_THEME_DETAILS : THEME_DETAILS) {
        if (std::strcmp(name, key) == 0) return QString::fromLatin1(colour);
    }
    return {};
}

ColourScheme desktop_colour_scheme(const QPalette& palette) {
    return palette.color(QPalette::Active, QPalette::Window).lightness() < 128
               ? ColourScheme::dark
               : ColourScheme::light;
}

ColourScheme desktop_colour_scheme() {
    return desktop_colour_scheme(QGuiApplication::palette());
}

double contrast_ratio(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& colour) {
        const auto linear = [](double channel) {
            return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
               0.0722 * linear(colour.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

namespace {

// Fusion, with the focus ring of the theme drawn around a focused selector, which the style
// sheet cannot restyle without losing the selector's arrow.
class FocusRingStyle : public QProxyStyle {
  public:
    FocusRingStyle(QStyle* base, const QColor& ring, const QColor& edge)
        : QProxyStyle(base), ring_(ring), edge_(edge) {}

    // An unticked box or radio button must show against the window: Fusion's own edge is a
    // shade of the window colour, all but invisible on the dark scheme, so the theme's muted
    // colour draws it.
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        if (element != PE_IndicatorCheckBox && element != PE_IndicatorRadioButton) return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, element == PE_IndicatorRadioButton);
        painter->setPen(QPen(edge_, 1));
        painter->setBrush(Qt::NoBrush);
        const QRectF box = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
        if (element == PE_IndicatorRadioButton) {
            painter->drawEllipse(box);
        } else {
            painter->drawRect(box);
        }
        painter->restore();
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        if (control != CC_ComboBox || !(option->state & State_HasFocus)) return;
        draw_ring(painter, option->rect);
    }

    // A switch wears the ring around its box and text, drawn over it so that its size stays.
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        QProxyStyle::drawControl(element, option, painter, widget);
        if (element != CE_CheckBox || !(option->state & State_HasFocus)) return;
        draw_ring(painter, option->rect);
    }

  private:
    void draw_ring(QPainter* painter, const QRect& rect) const {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setPen(QPen(ring_, 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(QRectF(rect).adjusted(1, 1, -1, -1));
        painter->restore();
    }

    QColor ring_;
    QColor edge_;
};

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

QPalette theme_palette(ColourScheme scheme) {
    const auto c = [scheme](const char* key) { return QColor(theme_colour(key, scheme)); };
    const QColor button = c("button");
    QPalette palette(c("text"), button, button.lighter(125), button.darker(160), button.darker(125),
                     c("text"), c("header_text"), c("field"), c("bg"));
    palette.setColor(QPalette::AlternateBase, c("surface"));
    palette.setColor(QPalette::Highlight, c("selection"));
    palette.setColor(QPalette::HighlightedText, c("selection_text"));
    palette.setColor(QPalette::ToolTipBase, c("surface"));
    palette.setColor(QPalette::ToolTipText, c("text"));
    palette.setColor(QPalette::PlaceholderText, c("muted"));
    palette.setColor(QPalette::Link, c("focus"));
    palette.setColor(QPalette::LinkVisited, c("focus"));
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, c("disabled_text"));
    }
    palette.setColor(QPalette::Disabled, QPalette::Button, c("disabled_bg"));
    return palette;
}

QString style_sheet(Platform platform, ColourScheme scheme) {
    const ThemeFonts fonts = theme_fonts(platform);
    const auto c = [scheme](const char* key) { return theme_colour(key, scheme); };
    QString css;
    // The order follows the named styles: all widgets, frames, header, title, subtitle, muted
    // labels, buttons, accent buttons, progress bar, notebook, notebook tabs.
    css += QStringLiteral("QWidget#root { background: %1; color: %2; }\n").arg(c("bg"), c("text"));
    css += QStringLiteral("QFrame[style=\"TFrame\"] { background: %1; }\n").arg(c("bg"));
    css += QStringLiteral("QFrame[style=\"Header.TFrame\"] { background: %1; }\n").arg(c("header"));
    css += QStringLiteral("QLabel[style=\"Title.TLabel\"] { background: %1; color: %2; %3 }\n")
               .arg(c("header"), c("header_text"), css_font(fonts.title));
    css += QStringLiteral("QLabel[style=\"Subtitle.TLabel\"] { background: %1; color: %2; %3 }\n")
               .arg(c("header"), c("subtitle_text"), css_font(fonts.subtitle));
    css += QStringLiteral("QLabel[style=\"Muted.TLabel\"] { background: %1; color: %2; }\n")
               .arg(c("bg"), c("muted"));
    // What went wrong, where it must stand out: the run strip's failures.
    css += QStringLiteral(
               "QLabel[style=\"Error.TLabel\"] { background: %1; color: %2; font-weight: bold; }\n")
               .arg(c("bg"), c("danger"));
    // Focus shows as a ring in the theme's focus colour on every control. The ring takes the
    // place of the border, one pixel wider, with the padding one pixel narrower, so that a
    // control keeps its size as the focus comes and goes.
    css += QStringLiteral(
               "QPushButton { padding: 8px 12px; background: %1; color: %2;"
               " border: 1px solid %3; border-radius: 3px; }\n"
               "QPushButton:hover { border-color: %4; }\n"
               "QPushButton:pressed { background: %5; }\n"
               "QPushButton:disabled { background: %6; color: %7; border-color: %3; }\n"
               "QPushButton:focus { border: 2px solid %8; padding: 7px 11px; }\n")
               .arg(c("button"), c("text"), c("border"), c("muted"), c("tab_bg"), c("disabled_bg"),
                    c("disabled_text"), c("focus"));
    // An accent button is its colour inside a margin of the window's own background; the focus
    // ring fills that margin, so it stands against the background whatever the accent.
    css += QStringLiteral(
               "QPushButton[style=\"Accent.TButton\"] { padding: 7px 11px; background: %1;"
               " color: %3; border: 2px solid transparent; background-clip: padding;"
               " border-radius: 4px; }\n"
               "QPushButton[style=\"Accent.TButton\"]:hover { background: %2; }\n"
               "QPushButton[style=\"Accent.TButton\"]:disabled { background: %4; color: %5; }\n"
               "QPushButton[style=\"Accent.TButton\"]:focus { border: 2px solid %6; }\n")
               .arg(c("accent"), c("accent_hover"), c("header_text"), c("disabled_bg"),
                    c("disabled_text"), c("focus"));
    // The button beside "Choose folder…" that opens the recent folders.
    css += QStringLiteral(
               "QToolButton { padding: 8px 8px; background: %1; color: %2;"
               " border: 1px solid %3; border-radius: 3px; }\n"
               "QToolButton:hover { border-color: %4; }\n"
               "QToolButton:pressed { background: %5; }\n"
               "QToolButton:focus { border: 2px solid %6; padding: 7px 7px; }\n")
               .arg(c("button"), c("text"), c("border"), c("muted"), c("tab_bg"), c("focus"));
    css += QStringLiteral(
               "QLineEdit { background: %1; color: %2; border: 1px solid %3;"
               " border-radius: 3px; padding: 4px 6px; selection-background-color: %4;"
               " selection-color: %5; }\n"
               "QLineEdit:focus { border: 2px solid %6; padding: 3px 5px; }\n")
               .arg(c("field"), c("text"), c("border"), c("selection"), c("selection_text"),
                    c("focus"));
    css += QStringLiteral("QProgressBar { min-height: 12px; max-height: 12px; }\n");
    // Labelled frames share the window's background, with the caption on the border line.
    css += QStringLiteral(
               "QGroupBox { background: %1; color: %2; border: 1px solid %3; border-radius: 4px;"
               " margin-top: 9px; padding-top: 6px; }\n"
               "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
               " left: 8px; padding: 0 4px; }\n")
               .arg(c("bg"), c("text"), c("border"));
    css += QStringLiteral("QTabWidget::pane { background: %1; border: 0; }\n").arg(c("bg"));
    // The selected tab stands out: on the surface colour, with a bar in the accent colour along
    // its top edge; the other tab recedes. With the focus on the tab bar, the selected tab wears
    // the ring.
    css += QStringLiteral(
               "QTabBar::tab { padding: 8px 14px; background: %5; color: %1;"
               " border: 1px solid %6; border-bottom: 0; border-top-left-radius: 4px;"
               " border-top-right-radius: 4px; margin-right: 2px; }\n"
               "QTabBar::tab:selected { background: %2; color: %3; border-top: 3px solid %4; }\n"
               "QTabBar::tab:!selected { margin-top: 3px; }\n"
               "QTabBar::tab:selected:focus { border: 2px solid %7; border-top: 3px solid %7;"
               " border-bottom: 0; }\n")
               .arg(c("muted"), c("surface"), c("text"), c("accent"), c("tab_bg"), c("border"),
                    c("focus"));
    css += QStringLiteral(
               "QPlainTextEdit#log { background: %1; color: %2; selection-background-color: "
               "%3; selection-color: %2; border: 1px solid %4; }\n"
               "QPlainTextEdit#log:focus { border: 2px solid %5; }\n")
               .arg(c("log_bg"), c("log_text"), c("log_selection"), c("border"), c("focus"));
    css += QStringLiteral(
               "QScrollArea#page_scroll, QScrollArea#page_scroll > QWidget > QWidget#page"
               " { background: %1; border: 0; }\n")
               .arg(c("bg"));
    // The assignment's banner: green while it holds, red with the reason when it does not.
    css += QStringLiteral(
               "QLabel[banner=\"valid\"] { background: %1; color: %2; border: 1px solid %3;"
               " border-radius: 4px; }\n"
               "QLabel[banner=\"invalid\"] { background: %4; color: %5; border: 1px solid %6;"
               " border-radius: 4px; }\n")
               .arg(c("valid_bg"), c("valid_text"), c("valid_border"), c("invalid_bg"),
                    c("invalid_text"), c("invalid_border"));
    return css;
}

AppliedTheme apply_theme(QWidget* root, Platform platform) {
    return apply_theme(root, platform, desktop_colour_scheme());
}

AppliedTheme apply_theme(QWidget* root, Platform platform, ColourScheme scheme) {
    // Fusion looks the same on every platform, so the style sheets above it do too; without it the
    // platform's own style stays. It goes first: a change of style puts the palettes back.
    QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"));
    QApplication::setStyle(new FocusRingStyle(fusion, QColor(theme_colour("focus", scheme)),
                                              QColor(theme_colour("muted", scheme))));
    // Every role of every state is the theme's, for the whole application, dialogs and pop-ups
    // included: widgets under a style sheet take the application's palette rather than their
    // parent's, so a palette on the window alone let the desktop's pale text onto the light
    // background.
    QApplication::setPalette(theme_palette(scheme));
    root->setAutoFillBackground(true);

    const ThemeFonts fonts = theme_fonts(platform);
    root->setFont(fonts.base);
    if (root->objectName().isEmpty()) root->setObjectName(QStringLiteral("root"));
    AppliedTheme applied{style_sheet(platform, scheme), fonts.log, scheme};
    root->setStyleSheet(applied.style);
    return applied;
}

}  // namespace kestrova::app
