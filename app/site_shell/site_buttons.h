#pragma once

#include <QString>

class QLayout;
class QPushButton;
class QWidget;

namespace site_shell {

enum class SiteButtonKind { Filled, Outlined, Text };

// A button of the site's look in the palette above parent; the text goes through the site
// translation when translate holds.
QPushButton *siteButton(const QString &text, SiteButtonKind kind, const QString &name = {}, QWidget *parent = nullptr,
                        bool translate = true);
// The same with a site icon before (or, with trailing, after) the text.
QPushButton *siteIconButton(const QString &text, const QString &icon, SiteButtonKind kind, const QString &name = {},
                            QWidget *parent = nullptr, bool trailing = false, bool translate = true);

// Gives the site buttons of root (itself included) the look of the palette now above each: a
// theme change leaves style sheets as they were made.
void restyleSiteButtons(QWidget *root);

// Deletes every item of layout and the widgets they hold (later: one of them may be the button
// whose click is being handled).
void clearSiteLayout(QLayout *layout);

} // namespace site_shell
