/*
 * Sets up a see-through scroll area: the style sheet clears the area itself, while the viewport, a
 * separate widget, needs its own fill turned off.
 */
#include "site_shell/site_scroll_area.h"

#include <QScrollArea>

namespace site_shell {

QScrollArea *transparentScrollArea(QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

} // namespace site_shell
