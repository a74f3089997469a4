#pragma once

#include <QString>

class QPushButton;
class QWidget;

namespace core {
class SitePalette;
}

namespace site_shell {

enum class SiteButtonKind { Filled, Outlined, Text };

// The style sheet of a site button: filled in the primary colour, outlined in the line colour,
// or a bare accent-coloured text button.
QString siteButtonStyle(SiteButtonKind kind, const core::SitePalette &palette);

// A button of that look in the palette above parent; the text is shown as given.
QPushButton *siteButton(const QString &text, SiteButtonKind kind, const QString &name = {}, QWidget *parent = nullptr);

} // namespace site_shell
