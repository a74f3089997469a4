/*
 * Turns one SitePalette into everything the widgets are drawn with, and puts it into effect on the
 * application. siteTheme maps the palette's slots to colour roles; the methods of SiteTheme then
 * derive a QPalette, a font and a style sheet from those roles and from the palette kept in
 * extension. applySiteTheme hands the results to Qt, either the colours alone or all of them. A
 * theme is a plain value, so building one changes nothing on screen until it is applied.
 */
#include "core/appearance/site_theme.h"

#include <QApplication>

#include <cmath>

namespace core {

namespace {

// Writes a colour for the style sheet. The #rrggbb form has no place for alpha, so a translucent
// colour goes out as rgba() with alpha on the 0 to 255 scale; hex alone would make the hover tints
// solid.
QString css(const QColor &color)
{
    if (color.alpha() == 255)
        return color.name(QColor::HexRgb);
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alpha());
}

} // namespace

// Built once and kept for the whole run, so the reference stays valid. applySiteTheme compares
// this list with the application font's families, and a change of order there counts as a change
// of font.
const QStringList &siteFontFamilies()
{
    static const QStringList families{QStringLiteral("MiSans"), QStringLiteral("HarmonyOS Sans SC"),
                                      QStringLiteral("PingFang SC"), QStringLiteral("Microsoft YaHei"),
                                      QStringLiteral("Noto Sans CJK SC")};
    return families;
}

QColor withOpacity(QColor color, double opacity)
{
    // Alpha in 8 bits, as colours are written everywhere else.
    color.setAlpha(int(std::lround(color.alpha() * opacity)));
    return color;
}

// Weighted mean per channel in whole numbers, rounded down. With alpha 31, a channel of 173 over
// 255 gives (173 * 31 + 255 * 224) / 255 = 245. Alpha 255 yields top and alpha 0 yields bottom
// exactly. The result is opaque, and the alpha of bottom is not looked at.
QColor composite(const QColor &top, const QColor &bottom)
{
    const int a = top.alpha();
    auto channel = [a](int over, int under) { return (over * a + under * (255 - a)) / 255; };
    return QColor(channel(top.red(), bottom.red()), channel(top.green(), bottom.green()),
                  channel(top.blue(), bottom.blue()));
}

SiteTheme siteTheme(bool dark, SiteSeason season)
{
    return siteTheme(SitePalette(season, dark));
}

SiteTheme siteTheme(const SitePalette &palette)
{
    const bool dark = palette.dark();
    // The error colour and onPrimary depend on brightness alone, not on season or overrides.
    // During a blended theme change they therefore switch in one step when the palette's dark flag
    // flips, while the slot colours glide.
    const QColor error = dark ? QColor(0xFF, 0xAC, 0xBA) : QColor(0xAD, 0x34, 0x4B);

    SiteColorScheme scheme;
    scheme.dark = dark;
    // The primary role is the palette's accent, not its primary slot. That slot and primaryHover
    // reach the screen only through the filled button rules in styleSheet.
    scheme.primary = palette.accent();
    scheme.onPrimary = dark ? QColor(0x30, 0x20, 0x2A) : QColor(Qt::white);
    scheme.primaryContainer = palette.selected();
    scheme.onPrimaryContainer = palette.ink();
    scheme.secondary = palette.cyan();
    scheme.secondaryContainer = palette.soft();
    scheme.onSecondaryContainer = palette.ink();
    scheme.surface = palette.surface();
    scheme.surfaceContainerLowest = palette.background();
    scheme.surfaceContainerLow = palette.low();
    scheme.surfaceContainer = palette.surface();
    scheme.surfaceContainerHigh = palette.soft();
    scheme.surfaceContainerHighest = palette.soft();
    scheme.onSurface = palette.ink();
    scheme.onSurfaceVariant = palette.muted();
    scheme.outline = palette.line();
    scheme.outlineVariant = palette.line();
    scheme.error = error;
    scheme.onErrorContainer = error;
    // Mixed down to an opaque colour, so it looks the same on whatever it is drawn over. The 0.12
    // tint of an opaque error colour has alpha 31, about an eighth of the mix.
    scheme.errorContainer = composite(withOpacity(error, 0.12), palette.surface());

    SiteTheme theme;
    theme.colorScheme = scheme;
    theme.pageBackground = palette.background();
    theme.divider = palette.line();
    theme.disabled = withOpacity(palette.muted(), 0.48);
    theme.fontFamilies = siteFontFamilies();
    // The palette travels whole, overrides included, so that widgets asking SitePalette::of in the
    // middle of a change get the same blended colours as the roles above.
    theme.extension = {palette};
    return theme;
}

// Fills the three colour groups alike, except that the disabled one has faded text and a faded
// highlight. Placeholder and tooltip text keep their colour in each group. Window has to be the
// page background, as isDarkTheme tells the brightness from the window colour.
QPalette SiteTheme::palette() const
{
    const SitePalette &colors = extension.palette;
    const SiteColorScheme &scheme = colorScheme;
    QPalette result;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool off = group == QPalette::Disabled;
        const QColor text = off ? disabled : scheme.onSurface;
        result.setColor(group, QPalette::Window, pageBackground);
        result.setColor(group, QPalette::WindowText, text);
        result.setColor(group, QPalette::Base, colors.low());
        result.setColor(group, QPalette::AlternateBase, colors.soft());
        result.setColor(group, QPalette::Text, text);
        result.setColor(group, QPalette::PlaceholderText, scheme.onSurfaceVariant);
        result.setColor(group, QPalette::Button, scheme.surface);
        result.setColor(group, QPalette::ButtonText, text);
        result.setColor(group, QPalette::BrightText, scheme.error);
        result.setColor(group, QPalette::Highlight, off ? withOpacity(scheme.primary, 0.48) : scheme.primary);
        result.setColor(group, QPalette::HighlightedText, scheme.onPrimary);
        result.setColor(group, QPalette::Link, scheme.primary);
        result.setColor(group, QPalette::LinkVisited, scheme.primary);
        result.setColor(group, QPalette::ToolTipBase, scheme.surface);
        result.setColor(group, QPalette::ToolTipText, scheme.onSurface);
        result.setColor(group, QPalette::Light, scheme.surface);
        result.setColor(group, QPalette::Midlight, colors.soft());
        result.setColor(group, QPalette::Mid, divider);
        result.setColor(group, QPalette::Dark, divider);
        // Flattened onto the page background, which leaves no alpha in the shadow role.
        result.setColor(group, QPalette::Shadow, composite(withOpacity(scheme.onSurface, 0.3), pageBackground));
    }
    return result;
}

QFont SiteTheme::font() const
{
    // Starts from the application's current font and replaces only the families, so size and
    // weight stay as they are.
    QFont font = QApplication::font();
    font.setFamilies(fontFamilies);
    return font;
}

// Builds the sheet from general rules to special ones, and the order matters. A property selector
// such as [siteVariant="text"] weighs as much as a state such as :hover, and between equals the
// later rule wins. Moving the variant rules above the plain button rules would let the filled
// button's hover and disabled backgrounds show through on chips.
QString SiteTheme::styleSheet() const
{
    const SitePalette &p = extension.palette;
    const SiteColorScheme &s = colorScheme;
    const QString pressed = css(withOpacity(p.accent(), 0.12));
    const QString hovered = css(withOpacity(p.accent(), 0.08));
    const QString lineDisabled = css(withOpacity(p.line(), 0.48));

    QString sheet;
    sheet += QStringLiteral(
                 "QLineEdit, QTextEdit, QPlainTextEdit, QAbstractSpinBox, QComboBox {"
                 " background: %1; color: %2; border: 1px solid %3; border-radius: 12px; padding: 8px 12px;"
                 " selection-background-color: %4; selection-color: %5; }\n")
                 .arg(css(p.low()), css(s.onSurface), css(p.line()), css(s.primary), css(s.onPrimary));
    // A list dropped below the box: the list laid over the box is sized before the box's focus
    // border is polished in, and a scroll arrow then covers its last item.
    sheet += QStringLiteral("QComboBox { combobox-popup: 0; }\n"
                            "QComboBox QAbstractItemView::item { min-height: 32px; }\n");
    // The focused border is 2 wide; the padding gives up the extra pixel so text does not move.
    sheet += QStringLiteral(
                 "QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QAbstractSpinBox:focus, QComboBox:focus {"
                 " border: 2px solid %1; padding: 7px 11px; }\n"
                 "QLineEdit:disabled, QTextEdit:disabled, QPlainTextEdit:disabled, QAbstractSpinBox:disabled,"
                 " QComboBox:disabled { border-color: %2; color: %3; }\n"
                 "QLineEdit[siteError=\"true\"], QTextEdit[siteError=\"true\"], QPlainTextEdit[siteError=\"true\"]"
                 " { border-color: %4; }\n"
                 "QLineEdit[siteError=\"true\"]:focus, QTextEdit[siteError=\"true\"]:focus,"
                 " QPlainTextEdit[siteError=\"true\"]:focus { border: 2px solid %4; padding: 7px 11px; }\n")
                 .arg(css(p.accent()), lineDisabled, css(disabled), css(s.error));
    // The filled button, for a QPushButton without a variant. Its height is 24 of content plus 2 *
    // 10 of padding = 44, so a radius of 22 makes the ends half circles.
    sheet += QStringLiteral(
                 "QPushButton { background: %1; color: white; border: none; border-radius: 22px;"
                 " padding: 10px 20px; min-height: 24px; min-width: 4px; }\n"
                 "QPushButton:hover { background: %2; }\n"
                 "QPushButton:disabled { background: %3; color: %4; }\n")
                 .arg(css(p.primary()), css(p.primaryHover()), css(withOpacity(p.ink(), 0.12)), css(disabled));
    // These variants have no fill of their own; hover and focus lay an 8% accent tint over
    // whatever is behind, and pressing a 12% one. The pressed rule must follow the hover rule,
    // since a button pressed with the mouse is in both states.
    sheet += QStringLiteral(
                 "QPushButton[siteVariant=\"outlined\"] { background: transparent; color: %1; border: 1px solid %2; }\n"
                 "QPushButton[siteVariant=\"text\"] { background: transparent; color: %3; border: none; }\n"
                 "QToolButton { background: transparent; color: %1; border: none; border-radius: 22px; }\n"
                 "QToolButton[siteVariant=\"icon\"] { min-width: 44px; min-height: 44px; }\n"
                 "QPushButton[siteVariant=\"outlined\"]:hover, QPushButton[siteVariant=\"outlined\"]:focus,"
                 " QPushButton[siteVariant=\"text\"]:hover, QPushButton[siteVariant=\"text\"]:focus,"
                 " QToolButton:hover, QToolButton:focus { background: %4; }\n"
                 "QPushButton[siteVariant=\"outlined\"]:pressed, QPushButton[siteVariant=\"text\"]:pressed,"
                 " QToolButton:pressed { background: %5; }\n"
                 "QPushButton[siteVariant=\"outlined\"]:disabled, QPushButton[siteVariant=\"text\"]:disabled,"
                 " QToolButton:disabled { background: transparent; color: %6; }\n")
                 .arg(css(p.ink()), css(p.line()), css(p.accent()), hovered, pressed, css(disabled));
    // Placed after the plain button rules so that a chip under the mouse keeps its own fill.
    // Content and padding come to 20 + 2 * 6 = 32 in height, and the border adds 1 on each side.
    sheet += QStringLiteral(
                 "QPushButton[siteVariant=\"chip\"] { background: %1; color: %2; border: 1px solid %3;"
                 " border-radius: 16px; padding: 6px 14px; min-height: 20px; }\n"
                 "QPushButton[siteVariant=\"chip\"]:checked { background: %4; }\n")
                 .arg(css(p.soft()), css(p.ink()), css(p.line()), css(p.selected()));
    // Dialogs get the surface colour here, although the widget palette gives windows the page
    // background. The selected menu item uses the same translucent tint as a hovered button.
    sheet += QStringLiteral(
                 "QFrame[siteRole=\"card\"] { background: %1; border: 1px solid %2; border-radius: 20px; }\n"
                 "QDialog { background: %1; }\n"
                 "QMenu { background: %1; color: %3; border: 1px solid %2; border-radius: 12px; padding: 6px; }\n"
                 "QMenu::item { padding: 8px 16px; border-radius: 8px; }\n"
                 "QMenu::item:selected { background: %4; }\n"
                 "QToolBar, QWidget[siteRole=\"appBar\"] { background: %1; color: %3; border: none; }\n"
                 "QToolTip { background: %1; color: %3; border: 1px solid %2; }\n")
                 .arg(css(p.surface()), css(p.line()), css(p.ink()), hovered);
    return sheet;
}

void applySiteTheme(const SiteTheme &theme, SiteThemeScope scope)
{
    // A plain QCoreApplication fails the cast as well, so without a widget application the call
    // does nothing.
    auto *application = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!application)
        return;
    // The site palette goes first: QApplication::setPalette notifies widgets of the change, and a
    // handler that asks SitePalette::of should already find the new colours.
    applySitePalette(application, theme.extension.palette);
    QApplication::setPalette(theme.palette());
    // After a colours-only call the style sheet still has the colours of the last whole one, so a
    // run of such calls must end with SiteThemeScope::Whole.
    if (scope == SiteThemeScope::Colours)
        return;
    // Font and style sheet changes re-polish every widget: skip them when nothing changed.
    if (QApplication::font().families() != theme.fontFamilies)
        QApplication::setFont(theme.font());
    const QString sheet = theme.styleSheet();
    if (application->styleSheet() != sheet)
        application->setStyleSheet(sheet);
}

} // namespace core
