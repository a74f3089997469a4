#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QString>

class QWidget;

namespace games {

// One of the runner page's line drawings (icons/<name>.svg), tinted and drawn size × size at
// the widget's screen ratio.
QImage runnerIconImage(const QWidget *widget, const QString &name, qreal size, const QColor &color);
QIcon runnerIcon(const QWidget *widget, const QString &name, qreal size, const QColor &color);

} // namespace games
