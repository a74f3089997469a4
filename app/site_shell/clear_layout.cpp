/*
 * Empties a layout by taking its first item until none is left, going into nested layouts on the
 * way.
 */
#include "site_shell/clear_layout.h"

#include <QLayout>
#include <QWidget>

namespace site_shell {

void clearLayout(QLayout *layout, const QList<QWidget *> &kept)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            if (!kept.contains(widget)) {
                widget->hide();
                widget->setParent(nullptr);
                widget->deleteLater();
            }
        } else if (QLayout *inner = item->layout()) {
            clearLayout(inner, kept);
        }
        // takeAt hands over ownership; for a nested layout the item is the layout itself.
        delete item;
    }
}

} // namespace site_shell
