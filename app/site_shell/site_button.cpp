/*
 * Makes a push button that carries its variant in the dynamic property siteVariant and sets no
 * sheet itself; a null name or variant is left unset.
 */
#include "site_shell/site_button.h"

#include <QPushButton>

namespace site_shell {

QPushButton *siteButton(const QString &text, const char *name, const char *variant, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    if (name)
        button->setObjectName(QString::fromLatin1(name));
    if (variant)
        button->setProperty("siteVariant", QString::fromLatin1(variant));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace site_shell
