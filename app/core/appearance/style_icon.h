#pragma once

#include <QIcon>
#include <QStyle>

class QWidget;

namespace core {

// The style's standard icon for widget, read once per style and kind for the whole run: the
// style reads its picture files afresh at every request.
QIcon styleIcon(const QWidget *widget, QStyle::StandardPixmap kind);

} // namespace core
