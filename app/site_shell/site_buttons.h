#pragma once

#include <QString>

class QPushButton;
class QWidget;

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
