#pragma once

#include "site_shell/site_label.h"

#include <QList>

class QWidget;

namespace admin {

// A wrapped plain-text line of the administration panels, shown as written.
site_shell::SiteLabel *adminLine(const QString &text, site_shell::SiteLabel::Tone tone = site_shell::SiteLabel::Tone::Ink,
                                 qreal pixelSize = 14, int weight = QFont::Normal);

// widgets side by side, wrapping onto further rows when narrow.
QWidget *flowRow(const QList<QWidget *> &widgets, int spacing = 10);

} // namespace admin
