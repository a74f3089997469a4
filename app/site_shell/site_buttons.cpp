/*
 * Makes buttons coloured from the site palette and recolours them when that palette changes.
 * buttonStyle() turns a kind and a palette into a sheet, which sits either on a single button or
 * on a SiteButtonRow for the buttons inside it. Single buttons remember their kind and icon in
 * dynamic properties, and restyleSiteButtons() reads these back to build the sheet anew. The
 * overloads that take a variant set no sheet and no kind, so a restyle passes over them.
 */
#include "site_shell/site_buttons.h"

#include "core/appearance/locale_controller.h"
#include "core/appearance/site_palette.h"
#include "site_shell/site_icon.h"

#include <QIcon>
#include <QPixmap>
#include <QPushButton>

namespace site_shell {

namespace {

QString buttonStyle(SiteButtonKind kind, const core::SitePalette &palette)
{
    switch (kind) {
    case SiteButtonKind::Filled:
        return QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 12px;"
                              " padding: 8px 14px; }"
                              "QPushButton:disabled { background: %2; color: %3; }")
            .arg(palette.primary().name(), palette.soft().name(), palette.muted().name());
    case SiteButtonKind::Outlined:
        // The 7px padding and 1px border add up to the 8px above and below a filled button's text,
        // so the two kinds stand equally tall side by side.
        return QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2;"
                              " border-radius: 12px; padding: 7px 14px; }"
                              "QPushButton:disabled { color: %3; }")
            .arg(palette.ink().name(), palette.line().name(), palette.muted().name());
    case SiteButtonKind::Text:
        // Text shares the return below the switch, which leaves no path without a sheet.
        break;
    }
    return QStringLiteral("QPushButton { background: transparent; color: %1; border: none; padding: 4px 6px; }"
                          "QPushButton:hover { text-decoration: underline; }"
                          "QPushButton:disabled { color: %2; }")
        .arg(palette.accent().name(), palette.muted().name());
}

// These names are both written and looked up through the constants. A button without a valid kind
// property is not treated as a site button by restyleSiteButtons().
const char kKindProperty[] = "_siteButtonKind";
const char kIconProperty[] = "_siteButtonIcon";

QIcon tintedIcon(const QString &icon, SiteButtonKind kind, const core::SitePalette &palette)
{
    const QColor color = kind == SiteButtonKind::Filled ? QColor(Qt::white) : palette.ink();
    // The colour is painted into the pixels, so a sheet cannot change it later; a restyle has to
    // draw the icon again.
    return QIcon(QPixmap::fromImage(siteIconImage(icon, 16, 2, color)));
}

} // namespace

QPushButton *siteButton(const QString &text, SiteButtonKind kind, const QString &name, QWidget *parent, bool translate,
                        bool polishedFirst)
{
    auto *button = new QPushButton(parent);
    button->setText(translate ? core::siteTranslate(parent, text) : text);
    if (!name.isEmpty())
        button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    // Without this mark the button would keep its first colours after a theme change.
    button->setProperty(kKindProperty, int(kind));
    // Polished before its sheet is set, the button works its sheet's rules out once, as the
    // sheet is set; polished after, it works them out for the sheet and again when polished.
    if (polishedFirst)
        button->ensurePolished();
    button->setStyleSheet(buttonStyle(kind, core::SitePalette::of(parent)));
    return button;
}

QPushButton *siteIconButton(const QString &text, const QString &icon, SiteButtonKind kind, const QString &name,
                            QWidget *parent, bool trailing, bool translate)
{
    QPushButton *button = siteButton(text, kind, name, parent, translate);
    // The icon's name is kept because the finished QIcon cannot tell which drawing to repeat in
    // another colour.
    button->setProperty(kIconProperty, icon);
    button->setIcon(tintedIcon(icon, kind, core::SitePalette::of(parent)));
    // Qt places a button's icon at the leading side, so a right-to-left direction moves it behind
    // the text.
    if (trailing)
        button->setLayoutDirection(Qt::RightToLeft);
    return button;
}

SiteButtonRow::SiteButtonRow(SiteButtonKind kind, QWidget *parent) : QWidget(parent), m_kind(kind)
{
    // The sheet is in place before the first button joins, so a button finds its rules there as it
    // is given its parent.
    restyle();
}

QPushButton *SiteButtonRow::addButton(const QString &text, const QString &name)
{
    auto *button = new QPushButton;
    // No kind property is set: the button follows the row's sheet, and a restyle reaches it
    // through the row rather than giving it a sheet of its own.
    button->setText(text);
    if (!name.isEmpty())
        button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    // Polished before it joins the row, it works the row's rules out once, as it joins; made in
    // the row, it would work them out as made and again when polished.
    button->ensurePolished();
    button->setParent(this);
    return button;
}

void SiteButtonRow::restyle()
{
    const QString sheet = buttonStyle(m_kind, core::SitePalette::of(this));
    // Setting even an equal sheet makes Qt polish the row and its children again, so an unchanged
    // look is left alone.
    if (sheet != styleSheet())
        setStyleSheet(sheet);
}

void restyleSiteButtons(QWidget *root)
{
    // findChildren() returns descendants without root itself, hence the separate test that puts
    // root in front, here and for the buttons below.
    QList<SiteButtonRow *> rows = root->findChildren<SiteButtonRow *>();
    if (auto *self = qobject_cast<SiteButtonRow *>(root))
        rows.prepend(self);
    for (SiteButtonRow *row : rows)
        row->restyle();

    QList<QPushButton *> buttons = root->findChildren<QPushButton *>();
    if (auto *self = qobject_cast<QPushButton *>(root))
        buttons.prepend(self);
    for (QPushButton *button : buttons) {
        const QVariant kind = button->property(kKindProperty);
        if (!kind.isValid())
            continue;
        // Read for each button, since parts of the tree may sit under different palettes.
        const core::SitePalette palette = core::SitePalette::of(button);
        const auto shown = SiteButtonKind(kind.toInt());
        const QString sheet = buttonStyle(shown, palette);
        // A new sheet re-polishes the button: only a real change sets one.
        if (sheet == button->styleSheet())
            continue;
        button->setStyleSheet(sheet);
        const QString icon = button->property(kIconProperty).toString();
        if (!icon.isEmpty())
            button->setIcon(tintedIcon(icon, shown, palette));
    }
}

void setSiteButtonKind(QPushButton *button, SiteButtonKind kind)
{
    // The kind is stored first because the restyle reads it back from the property to choose the
    // sheet and the icon colour.
    button->setProperty(kKindProperty, int(kind));
    restyleSiteButtons(button);
}

QPushButton *siteButton(const QString &text, const char *name, const char *variant, QWidget *parent)
{
    // A null name turns into an empty string, which the other overload takes as no object name.
    return siteButton(text, name ? QString::fromLatin1(name) : QString(), variant, parent);
}

QPushButton *siteButton(const QString &text, const QString &name, const char *variant, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    if (!name.isEmpty())
        button->setObjectName(name);
    if (variant)
        button->setProperty("siteVariant", QString::fromLatin1(variant));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace site_shell

#include "moc_site_buttons.cpp"
