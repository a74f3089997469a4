#pragma once

#include <QScrollBar>

namespace room_screens {

// The chat view's scroll bar: a thin handle in the room's colours without arrows. It repaints on
// every scroll step, and a full-height gradient groove costs more than the strip the step uncovers.
class RoomScrollBar : public QScrollBar
{
    Q_OBJECT

public:
    // Colours come from view (the bar's own palette is the style sheet's). opaque: paints the
    // room's surface under the handle, as the view does under its rows.
    RoomScrollBar(QWidget *view, bool opaque);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_view;
    bool m_opaque;
};

} // namespace room_screens
