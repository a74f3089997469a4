/*
 * Caches standard icons per style and kind, so a style is asked again only while its icon is null;
 * the entries of a style go when it is destroyed.
 */
#include "core/appearance/style_icon.h"

#include <QHash>
#include <QWidget>

namespace core {

QIcon styleIcon(const QWidget *widget, QStyle::StandardPixmap kind)
{
    static QHash<const QStyle *, QHash<int, QIcon>> icons;
    QStyle *style = widget->style();
    auto found = icons.find(style);
    if (found == icons.end()) {
        found = icons.insert(style, {});
        // A later style may take the same address.
        QObject::connect(style, &QObject::destroyed, [style] { icons.remove(style); });
    }
    QIcon &icon = (*found)[kind];
    if (icon.isNull())
        icon = style->standardIcon(kind);
    return icon;
}

} // namespace core
