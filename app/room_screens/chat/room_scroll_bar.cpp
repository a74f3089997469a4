/*
 * Paints a vertical scroll bar as one rounded, translucent handle, without arrows or groove. The
 * style sheet set in the constructor gives the style its measurements; paintEvent asks the style
 * for the slider rectangle and draws it with the colours of the view.
 */
#include "room_screens/chat/room_scroll_bar.h"

#include "core/appearance/room_style.h"
#include "core/appearance/site_theme.h"

#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionSlider>

namespace room_screens {

namespace {

constexpr int kWidth = 10;
constexpr int kInset = 2;

} // namespace

RoomScrollBar::RoomScrollBar(QWidget *view, bool opaque) : QScrollBar(Qt::Vertical, view), m_view(view), m_opaque(opaque)
{
    setAttribute(Qt::WA_Hover);
    // Qt does not clear the background of a widget with this attribute, so it is set only when
    // paintEvent fills the exposed area itself.
    setAttribute(Qt::WA_OpaquePaintEvent, opaque);
    // Only the geometry comes from the sheet; paintEvent draws.
    setStyleSheet(QStringLiteral("QScrollBar:vertical { width: %1px; margin: 0; border: none; background: transparent; }"
                                 "QScrollBar::handle:vertical { min-height: 32px; }"
                                 "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; }"
                                 "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
                      .arg(kWidth));
}

void RoomScrollBar::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const core::RoomStyle style(m_view);
    if (m_opaque)
        painter.fillRect(event->rect(), style.surface());
    // An empty range has nothing to scroll, so no handle is drawn; the fill above has already run,
    // so an opaque bar keeps no old pixels.
    if (maximum() <= minimum())
        return;
    QStyleOptionSlider option;
    initStyleOption(&option);
    // A slider as wide as the bar, 10 pixels, loses 2 on each side: the handle is 6 wide and its
    // end radius 3.
    const QRect handle = this->style()
                             ->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this)
                             .adjusted(kInset, kInset, -kInset, -kInset);
    if (handle.isEmpty())
        return;
    const bool active = isSliderDown() || (option.activeSubControls & QStyle::SC_ScrollBarSlider);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(core::withOpacity(style.ink(), active ? 0.45 : 0.25));
    const double radius = handle.width() / 2.0;
    painter.drawRoundedRect(QRectF(handle), radius, radius);
}

} // namespace room_screens

#include "moc_room_scroll_bar.cpp"
