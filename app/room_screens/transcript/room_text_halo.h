#pragma once

#include <QColor>
#include <QGraphicsEffect>
#include <QImage>

namespace room_screens {

// A soft glow around whatever its widget draws (text, mostly), in the room's surface colour of
// the moment: text in the theme's ink stays legible over any part of the stage, bright sky or
// night lake, while nothing like a filled box shows behind it.
class RoomTextHalo : public QGraphicsEffect
{
    Q_OBJECT

public:
    // Reach of the glow beyond the strokes, in logical pixels.
    static constexpr double kRadius = 6;

    explicit RoomTextHalo(QWidget *target);

    // The glow's colour now: the surface colour of the theme reaching the target.
    QColor colour() const;

    QRectF boundingRectFor(const QRectF &rect) const override;

protected:
    void draw(QPainter *painter) override;

private:
    QWidget *m_target;
    // The glow of the last source drawn, kept while neither the source nor the colour changes.
    QImage m_source;
    QColor m_haloColour;
    QImage m_halo;
};

// The glow of a picture's strokes in colour: opaque close to them and fading out radius device
// pixels away.
QImage roomTextHaloImage(const QImage &source, int radius, const QColor &colour);

} // namespace room_screens
