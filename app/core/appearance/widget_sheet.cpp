/*
 * Compares the widget's own sheet text, not inherited ones; widget must not be null.
 */
#include "core/appearance/widget_sheet.h"

#include <QWidget>

namespace core {

void setStyleSheetIfChanged(QWidget *widget, const QString &sheet)
{
    if (widget->styleSheet() != sheet)
        widget->setStyleSheet(sheet);
}

} // namespace core
