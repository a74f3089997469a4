/*
 * Builds plain vertical containers; a new one has no parent, so the caller owns it until it is
 * placed in one.
 */
#include "site_shell/vertical_stack.h"

#include <QVBoxLayout>
#include <QWidget>

namespace site_shell {

QWidget *vstack(int spacing)
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return box;
}

QVBoxLayout *vcolumn(QWidget *stack)
{
    // The cast is unchecked: pass only widgets made by vstack.
    return static_cast<QVBoxLayout *>(stack->layout());
}

QWidget *vstack(const QList<QWidget *> &widgets, int spacing)
{
    QWidget *box = vstack(spacing);
    for (QWidget *widget : widgets)
        vcolumn(box)->addWidget(widget);
    return box;
}

} // namespace site_shell
