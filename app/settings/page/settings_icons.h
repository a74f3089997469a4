#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

class QLabel;
class QWidget;

namespace settings {

// A line icon of the settings page (its own drawings, then the site's), tinted, size logical
// pixels square at the screen's ratio of context.
QPixmap settingsIcon(const QString &name, qreal size, const QWidget *context, const QColor &color);

// A fixed-size label showing one settings icon.
QLabel *settingsIconLabel(const QString &name, qreal size, const QColor &color, QWidget *parent);

} // namespace settings
