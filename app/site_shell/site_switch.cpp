/*
 * Paints a checkable button as a track and knob from the current palette; the base class handles
 * clicks, keys and the checked state.
 */
#include "site_shell/site_switch.h"

#include "core/appearance/site_palette.h"

#include <QPainter>

namespace site_shell {

SiteSwitch::SiteSwitch(QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SiteSwitch::sizeHint() const
{
    return {44, 24};
}

void SiteSwitch::paintEvent(QPaintEvent *)
{
    const core::SitePalette palette = core::SitePalette::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal radius = track.height() / 2;
    QColor fill = isChecked() ? palette.primary() : palette.line();
    // Applied after the colour is chosen, so it dims both the on and the off track.
    if (!isEnabled())
        fill.setAlphaF(0.45);
    painter.setPen(hasFocus() ? QPen(palette.accent(), 1.5) : Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, radius, radius);
    const qreal knob = track.height() - 4;
    // At 44 x 24 the track is 42 x 22 and the knob 18, leaving a gap of 2: its left edge is at 3
    // when off and 23 when on.
    const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.surface());
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}

} // namespace site_shell

#include "moc_site_switch.cpp"
