/*
 * Makes a word-wrapped label from the default label font, changing its size and optionally its
 * weight; without a parent, the caller owns it.
 */
#include "settings/controls/settings_text.h"

#include <QLabel>

namespace settings {

QLabel *settingsText(const QString &text, qreal points, QWidget *parent, bool semibold)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(points);
    if (semibold)
        font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

} // namespace settings
