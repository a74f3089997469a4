#pragma once

#include <QString>

class QPushButton;
class QWidget;

namespace site_shell {

// A push button of the site's kind with the pointing-hand cursor: its text as given, the object
// name when one is given, and the site's variant ("text", "outlined"; the filled default when
// none).
QPushButton *siteButton(const QString &text, const char *name, const char *variant, QWidget *parent = nullptr);

} // namespace site_shell
