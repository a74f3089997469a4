/*
 * Paints icons in code and keeps them as QIcon objects. stageIcon() looks up icon, colour and side
 * in a static store and, on a miss, calls draw() four times: normal and disabled ink, each at
 * device pixel ratio 1 and 2. draw() works on a fixed 24-unit grid that the painter's scale fits
 * to the side asked for. The store has no lock and holds pixmaps, so calls belong on the GUI
 * thread.
 */
#include "live2d_stage/stage/stage_icons.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>
#include <utility>

namespace live2d_stage {

namespace {

// Each icon on a 24 x 24 grid.
void draw(QPainter &p, StageIcon icon, const QColor &colour)
{
    QPen pen(colour, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (icon) {
    case StageIcon::Waveform:
        for (int i = 0; i < 5; ++i) {
            // Bars are centred on y 12 and stand 4 apart: the middle one, 18 high at x 12, runs
            // from y 3 to 21.
            const double height = std::array<double, 5>{6, 12, 18, 10, 6}[std::size_t(i)];
            p.drawLine(QPointF(4 + i * 4, 12 - height / 2), QPointF(4 + i * 4, 12 + height / 2));
        }
        break;
    case StageIcon::Play:
        p.setBrush(colour);
        p.drawPolygon(QPolygonF({QPointF(8, 5), QPointF(19, 12), QPointF(8, 19)}));
        break;
    case StageIcon::Pause:
        p.setBrush(colour);
        p.drawRoundedRect(QRectF(6.5, 5, 3.5, 14), 1, 1);
        p.drawRoundedRect(QRectF(14, 5, 3.5, 14), 1, 1);
        break;
    case StageIcon::Heart: {
        QPainterPath heart(QPointF(12, 20));
        // The two curves mirror each other about x 12, so a change to one needs its counterpart in
        // the other: 2 pairs with 22, and 3 with 21.
        heart.cubicTo(2, 13, 3, 4, 12, 8);
        heart.cubicTo(21, 4, 22, 13, 12, 20);
        p.drawPath(heart);
        break;
    }
    case StageIcon::Move:
        p.drawLine(QPointF(12, 3), QPointF(12, 21));
        p.drawLine(QPointF(3, 12), QPointF(21, 12));
        p.drawPolyline(QPolygonF({QPointF(9, 6), QPointF(12, 3), QPointF(15, 6)}));
        p.drawPolyline(QPolygonF({QPointF(9, 18), QPointF(12, 21), QPointF(15, 18)}));
        p.drawPolyline(QPolygonF({QPointF(6, 9), QPointF(3, 12), QPointF(6, 15)}));
        p.drawPolyline(QPolygonF({QPointF(18, 9), QPointF(21, 12), QPointF(18, 15)}));
        break;
    case StageIcon::Camera:
        p.drawRoundedRect(QRectF(3, 7, 18, 13), 3, 3);
        p.drawLine(QPointF(9, 7), QPointF(10.5, 4.5));
        p.drawLine(QPointF(10.5, 4.5), QPointF(13.5, 4.5));
        p.drawLine(QPointF(13.5, 4.5), QPointF(15, 7));
        p.drawEllipse(QPointF(12, 13.5), 3.5, 3.5);
        break;
    case StageIcon::Fullscreen:
        p.drawPolyline(QPolygonF({QPointF(4, 9), QPointF(4, 4), QPointF(9, 4)}));
        p.drawPolyline(QPolygonF({QPointF(15, 4), QPointF(20, 4), QPointF(20, 9)}));
        p.drawPolyline(QPolygonF({QPointF(20, 15), QPointF(20, 20), QPointF(15, 20)}));
        p.drawPolyline(QPolygonF({QPointF(9, 20), QPointF(4, 20), QPointF(4, 15)}));
        break;
    case StageIcon::ExitFullscreen:
        p.drawPolyline(QPolygonF({QPointF(4, 9), QPointF(9, 9), QPointF(9, 4)}));
        p.drawPolyline(QPolygonF({QPointF(15, 4), QPointF(15, 9), QPointF(20, 9)}));
        p.drawPolyline(QPolygonF({QPointF(20, 15), QPointF(15, 15), QPointF(15, 20)}));
        p.drawPolyline(QPolygonF({QPointF(9, 20), QPointF(9, 15), QPointF(4, 15)}));
        break;
    case StageIcon::Speaker:
        p.setBrush(colour);
        p.drawPolygon(QPolygonF({QPointF(3, 9), QPointF(7, 9), QPointF(12, 5), QPointF(12, 19), QPointF(7, 15), QPointF(3, 15)}));
        p.setBrush(Qt::NoBrush);
        // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock, so -60 to 60
        // degrees gives waves that bulge to the right.
        p.drawArc(QRectF(10, 7, 8, 10), -60 * 16, 120 * 16);
        p.drawArc(QRectF(10, 4, 12, 16), -60 * 16, 120 * 16);
        break;
    case StageIcon::Sun:
        p.drawEllipse(QPointF(12, 12), 4, 4);
        for (int ray = 0; ray < 8; ++ray) {
            // Rays are 45 degrees apart and run from radius 7 to 9.5, clear of the disc of radius
            // 4: ray 0 goes from x 19 to 21.5 at y 12.
            const double angle = ray * M_PI / 4;
            p.drawLine(QPointF(12 + 7 * std::cos(angle), 12 + 7 * std::sin(angle)),
                       QPointF(12 + 9.5 * std::cos(angle), 12 + 9.5 * std::sin(angle)));
        }
        break;
    case StageIcon::Moon: {
        QPainterPath moon;
        moon.addEllipse(QPointF(12, 12), 8, 8);
        QPainterPath bite;
        bite.addEllipse(QPointF(16, 8), 7, 7);
        p.setBrush(colour);
        // Without a pen the crescent keeps its exact edge; the 2-unit outline would thicken it.
        p.setPen(Qt::NoPen);
        p.drawPath(moon.subtracted(bite));
        break;
    }
    case StageIcon::Chevron:
        p.drawPolyline(QPolygonF({QPointF(7, 10), QPointF(12, 15), QPointF(17, 10)}));
        break;
    }
}

} // namespace

QIcon stageIcon(StageIcon icon, const QColor &colour, int side)
{
    // The toolbar asks again at every refresh; the few colours and sides are drawn once. A theme
    // change blends through many colours, so the store starts afresh rather than keep them all.
    static QHash<QString, QIcon> drawn;
    // rgba() includes alpha, so one colour at two opacities gets two entries.
    const QString key = QStringLiteral("%1|%2|%3").arg(int(icon)).arg(colour.rgba()).arg(side);
    if (const auto found = drawn.constFind(key); found != drawn.constEnd())
        return *found;
    // Done before the reference below is taken, since clearing would leave it dangling. Icons
    // handed out earlier are copies and stay valid.
    if (drawn.size() >= 256)
        drawn.clear();
    // Disabled, the icon keeps the theme's colour at low opacity: the style's own greying turns
    // a light icon on a dark bar into a dark one.
    QColor faded = colour;
    // The factor applies to the colour's own alpha: 0.5 becomes 0.19.
    faded.setAlphaF(colour.alphaF() * 0.38f);
    QIcon &result = drawn[key];
    for (const auto &[mode, ink] : {std::pair{QIcon::Normal, colour}, std::pair{QIcon::Disabled, faded}}) {
        for (const int ratio : {1, 2}) {
            QPixmap pixmap(side * ratio, side * ratio);
            // With the ratio set, the painter works in logical units, so one scale serves both
            // sizes: for side 20 the pixmaps are 20 and 40 pixels wide and the scale is 20/24 each
            // time.
            pixmap.setDevicePixelRatio(ratio);
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.scale(side / 24.0, side / 24.0);
            draw(painter, icon, ink);
            painter.end();
            result.addPixmap(pixmap, mode);
        }
    }
    return result;
}

} // namespace live2d_stage
