/*
 * Makes word-wrapping labels in two chains: givenLabel is wrappedLabel without translation, while
 * selectableLabel builds on plainTextLabel and that on wrappingLabel. The parent passed in owns
 * the new label; with a null parent the caller has to place or delete it.
 */
#include "site_shell/site_labels.h"

#include <QLabel>

namespace site_shell {

SiteLabel *wrappedLabel(const QString &text, SiteLabel::Tone tone, qreal pixelSize, int weight, bool translate,
                        QWidget *parent)
{
    auto *label = new SiteLabel(text, tone, pixelSize, weight, parent);
    label->setTranslate(translate);
    label->setWordWrap(true);
    return label;
}

SiteLabel *givenLabel(const QString &text, SiteLabel::Tone tone, qreal pixelSize, int weight, QWidget *parent)
{
    return wrappedLabel(text, tone, pixelSize, weight, false, parent);
}

QLabel *wrappingLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

QLabel *plainTextLabel(const QString &text, QWidget *parent)
{
    QLabel *label = wrappingLabel(text, parent);
    // QLabel's default guesses the format from the text, so a name that looks like markup would be
    // rendered as such.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel *selectableLabel(const QString &text, QWidget *parent)
{
    QLabel *label = plainTextLabel(text, parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

} // namespace site_shell
