#pragma once

#include "site_shell/site_label.h"

#include <QList>

class QLineEdit;
class QWidget;

namespace admin {

// A wrapped plain-text line of the administration panels, shown as written.
site_shell::SiteLabel *adminLine(const QString &text, site_shell::SiteLabel::Tone tone = site_shell::SiteLabel::Tone::Ink,
                                 qreal pixelSize = 14, int weight = QFont::Normal);

// A one-line field named name whose placeholder and accessible name are label.
QLineEdit *adminField(const QString &label, const QString &name, int maxLength = 300);

// widgets side by side, wrapping onto further rows when narrow.
QWidget *flowRow(const QList<QWidget *> &widgets, int spacing = 10);

} // namespace admin
