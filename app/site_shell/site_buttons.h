#pragma once

#include <QString>
#include <QWidget>

class QPushButton;

namespace site_shell {

enum class SiteButtonKind { Filled, Outlined, Text };

// A button of the site's look in the palette above parent; the text goes through the site
// translation when translate holds. A button polishedFirst is polished as it is made, which
// saves working its sheet out twice; only for a button no restyle reaches before it is shown:
// without a site palette above it, a restyle reads the palette its polished sheet coloured.
QPushButton *siteButton(const QString &text, SiteButtonKind kind, const QString &name = {}, QWidget *parent = nullptr,
                        bool translate = true, bool polishedFirst = false);
// The same with a site icon before (or, with trailing, after) the text.
QPushButton *siteIconButton(const QString &text, const QString &icon, SiteButtonKind kind, const QString &name = {},
                            QWidget *parent = nullptr, bool trailing = false, bool translate = true);

// A widget that carries the sheet of site buttons of one kind for the buttons made in it with
// addButton: alike buttons side by side read that sheet once between them instead of one sheet
// each, and look as site buttons of that kind. Made in the widget it stays in (moving it reads
// the sheet again); restyleSiteButtons restyles it.
class SiteButtonRow : public QWidget
{
    Q_OBJECT

public:
    explicit SiteButtonRow(SiteButtonKind kind, QWidget *parent = nullptr);

    // A button of the row's kind, polished as it is made; the text is shown as given.
    QPushButton *addButton(const QString &text, const QString &name = {});
    // The look of the palette now above the row.
    void restyle();

private:
    SiteButtonKind m_kind;
};

// Gives the site buttons of root (itself included) the look of the palette now above each: a
// theme change leaves style sheets as they were made.
void restyleSiteButtons(QWidget *root);
// Gives a site button another kind, for a button whose weight follows the state it offers.
void setSiteButtonKind(QPushButton *button, SiteButtonKind kind);

// A button styled by the application's style sheet rather than by a sheet of its own: its text as
// given, the object name when one is given, and the site's variant ("text", "outlined"; the filled
// default when none).
QPushButton *siteButton(const QString &text, const char *name, const char *variant, QWidget *parent = nullptr);
QPushButton *siteButton(const QString &text, const QString &name, const char *variant, QWidget *parent = nullptr);

} // namespace site_shell
