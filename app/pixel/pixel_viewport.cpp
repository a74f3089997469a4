/*
 * Shows the drawing under a pan and zoom transform and turns mouse, pen and touch input into
 * strokes, colour samples, undo, redo and view changes. event() hands pointer input to
 * pointerEvent(), which passes each point to pointerDown(), pointerMove() or pointerEnd(). These
 * share the active pointers, the drawing pointer and the gesture flag: a single pointer draws or
 * pans, while a second one stops drawing until all are up. View changes go through setTransform(),
 * and document changes come back through changed() as a repaint.
 */
#include "pixel/pixel_viewport.h"

#include "core/clock.h"
#include "pixel/pixel_document.h"
#include "pixel/pixel_painter.h"

#include <QEvent>
#include <QPainter>
#include <QPointerEvent>
#include <QWheelEvent>

#include <cmath>

namespace pixel {

namespace {

PixelViewport::Device deviceOf(const QPointerEvent *event)
{
    switch (event->pointerType()) {
    case QPointingDevice::PointerType::Finger:
        return PixelViewport::Device::Touch;
    case QPointingDevice::PointerType::Pen:
    case QPointingDevice::PointerType::Eraser:
        return PixelViewport::Device::Stylus;
    default:
        // A pointer of another type still counts as touch when it comes from a touch screen;
        // everything else, including an event without a device, is a mouse.
        return event->device() && event->device()->type() == QInputDevice::DeviceType::TouchScreen
            ? PixelViewport::Device::Touch
            : PixelViewport::Device::Mouse;
    }
}

} // namespace

PixelViewport::PixelViewport(PixelDocument &document, const core::Clock &clock, QWidget *parent)
    : QWidget(parent), m_document(document), m_clock(clock)
{
    // Without this attribute Qt would offer touches only as synthesized mouse events, which
    // pointerEvent() drops.
    setAttribute(Qt::WA_AcceptTouchEvents);
    // Qt skips clearing the background, which relies on paintEvent() filling the whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(false);
    setAccessibleName(QStringLiteral("%1 乘 %2 像素画布").arg(document.width()).arg(document.height()));
    connect(&document, &PixelDocument::changed, this, [this] {
        setAccessibleName(QStringLiteral("%1 乘 %2 像素画布").arg(m_document.width()).arg(m_document.height()));
        update();
    });
}

const QList<qreal> &PixelViewport::zoomSteps()
{
    // Must stay in ascending order, because stepZoom() takes the first match from either end.
    static const QList<qreal> steps = {0.2, 0.25, 0.33, 0.5, 0.67, 1, 1.5, 2, 3, 4, 6, 8, 12};
    return steps;
}

void PixelViewport::setTransform(const QTransform &transform)
{
    // An unchanged transform neither repaints nor signals, so a listener that sets the same value
    // again cannot start a loop.
    if (transform == m_transform)
        return;
    m_transform = transform;
    update();
    emit transformChanged();
}

qreal PixelViewport::scale() const
{
    // The lengths of the two matrix rows give the scale per axis, and the larger one counts.
    return std::max(std::hypot(m_transform.m11(), m_transform.m12()), std::hypot(m_transform.m21(), m_transform.m22()));
}

QString PixelViewport::percentText() const
{
    return QString::number(std::lround(scale() * 100)) + u'%';
}

QSizeF PixelViewport::boxSize() const
{
    return QSizeF(m_document.width() * kCell, m_document.height() * kCell);
}

void PixelViewport::setShowGrid(bool show)
{
    m_showGrid = show;
    update();
}

void PixelViewport::setSurround(const QColor &colour)
{
    m_surround = colour;
    update();
}

void PixelViewport::fit()
{
    const QSizeF area = size();
    if (area.isEmpty())
        return;
    const QSizeF box = boxSize();
    // Leaves at least 8 pixels on each side unless the scale limit intervenes. A box of 1000 by
    // 500 in a view of 816 by 616 gives min(0.8, 1.2) = 0.8, with offsets 8 and 108.
    const qreal s = std::clamp(std::min((area.width() - 16) / box.width(), (area.height() - 16) / box.height()),
                               kMinScale, kMaxScale);
    setTransform(QTransform(s, 0, 0, s, (area.width() - box.width() * s) / 2, (area.height() - box.height() * s) / 2));
}

void PixelViewport::zoomTo(qreal target, std::optional<QPointF> focal)
{
    const QPointF point = focal.value_or(size().isEmpty() ? QPointF() : QPointF(width() / 2.0, height() / 2.0));
    const qreal current = scale();
    if (current <= 0)
        return;
    // The target is clamped before the ratio is taken, so scale and translation stay in step at
    // the limits.
    const qreal r = std::clamp(target, kMinScale, kMaxScale) / current;
    const QPointF translation(m_transform.dx(), m_transform.dy());
    // Keeps the scene point under the focal point in place. Going from scale 1 to 2 at focal x
    // 100, a translation of 20 becomes 100 + (20 - 100) * 2 = -60, and box position 80 still lands
    // on 100.
    const QPointF moved = point + (translation - point) * r;
    setTransform(QTransform(m_transform.m11() * r, m_transform.m12() * r, m_transform.m21() * r, m_transform.m22() * r,
                            moved.x(), moved.y()));
}

void PixelViewport::stepZoom(bool zoomIn, std::optional<QPointF> focal)
{
    const qreal s = scale();
    // The limit is used when no step lies beyond the current scale. The 0.005 tolerance skips a
    // step that is practically reached: from 0.998 zooming in goes to 1.5, not 1.
    qreal target = zoomIn ? kMaxScale : kMinScale;
    if (zoomIn) {
        for (qreal step : zoomSteps())
            if (step > s + 0.005) {
                target = step;
                break;
            }
    } else {
        for (auto it = zoomSteps().crbegin(); it != zoomSteps().crend(); ++it)
            if (*it < s - 0.005) {
                target = *it;
                break;
            }
    }
    zoomTo(target, focal);
}

QPointF PixelViewport::scene(QPointF position) const
{
    // The transform works in box units, kCell per cell, so the division yields fractional cell
    // coordinates, which may lie outside the canvas.
    return m_transform.inverted().map(position) / kCell;
}

void PixelViewport::pointerDown(const Pointer &pointer)
{
    setFocus(Qt::MouseFocusReason);
    // Palm rejection compares readings of this clock, while tap and gesture timing uses event
    // timestamps; the two must not be mixed.
    const qint64 now = m_clock.microsecondsSinceEpoch() / 1000;
    if (pointer.device == Device::Stylus)
        m_lastStylusDownMs = now;
    if (pointer.device == Device::Touch) {
        // A hand resting on the screen while a pen draws.
        if (m_lastStylusDownMs && now - *m_lastStylusDownMs < kPalmMs)
            return;
        // The start position stays fixed for the tap slop test, and the current one feeds the
        // pinch.
        m_touchStarts.insert(pointer.id, pointer.position);
        m_touchNow.insert(pointer.id, pointer.position);
        if (m_touchStarts.size() == 1) {
            m_touchStartTime = pointer.timestamp;
            m_maxTouches = 1;
            m_touchMoved = false;
        } else if (m_touchStarts.size() == 2 && !m_secondTouchTime) {
            m_secondTouchTime = pointer.timestamp;
        }
        m_maxTouches = std::max(m_maxTouches, int(m_touchStarts.size()));
    }

    m_activePointers.insert(pointer.id);
    if (m_activePointers.size() > 1) {
        // A second finger soon after the first means the first was the start of a gesture.
        if (!m_touchStartTime || pointer.timestamp <= *m_touchStartTime + kCancelStrokeMs)
            m_document.cancelStroke();
        else
            m_document.endStroke();
        // Dropping the drawing pointer keeps later moves from drawing, and dropping the pinch
        // makes the new set of fingers start from its own baseline.
        m_drawPointer.reset();
        m_panAnchor.reset();
        m_gesturing = true;
        m_pinch.reset();
    }
    // Stays in force after one finger of a gesture lifts, so a finger put down again does not
    // start a stroke.
    if (m_gesturing)
        return;

    m_drawPointer = pointer.id;
    // The buttons must equal the middle button exactly; middle and left together do not pan. A set
    // anchor is what makes pointerMove() pan instead of draw.
    if (m_vizidHeld || m_document.tool() == PixelTool::Move || pointer.buttons == Qt::MiddleButton) {
        m_panAnchor = pointer.position;
        return;
    }
    const QPointF at = scene(pointer.position);
    if (pointer.alt)
        m_document.sample(at.x(), at.y());
    else
        m_document.beginStroke(pointer.device == Device::Stylus, at.x(), at.y(), pointer.pressure);
}

void PixelViewport::pointerMove(const Pointer &pointer)
{
    if (m_touchStarts.contains(pointer.id)) {
        m_touchNow.insert(pointer.id, pointer.position);
        // Once a finger has strayed this far the touch can no longer be a tap, even if it returns
        // to its start.
        if (QLineF(m_touchStarts.value(pointer.id), pointer.position).length() >= kTapSlop)
            m_touchMoved = true;
        if (m_gesturing)
            gesture();
    }
    if (!m_drawPointer || pointer.id != *m_drawPointer)
        return;
    if (!m_panAnchor) {
        const QPointF at = scene(pointer.position);
        // Limits the position to kCell cells beyond each edge, so a stroke can leave the canvas
        // without passing on arbitrarily distant coordinates.
        m_document.continueStroke(pointer.device == Device::Stylus, std::clamp(at.x(), -kCell, m_document.width() + kCell),
                                  std::clamp(at.y(), -kCell, m_document.height() + kCell), pointer.pressure);
        return;
    }
    const QPointF delta = pointer.position - *m_panAnchor;
    QTransform moved = m_transform;
    moved.setMatrix(moved.m11(), moved.m12(), moved.m13(), moved.m21(), moved.m22(), moved.m23(), moved.dx() + delta.x(),
                    moved.dy() + delta.y(), moved.m33());
    setTransform(moved);
    // The anchor follows the pointer; otherwise each move would add the distance already panned
    // again.
    m_panAnchor = pointer.position;
}

void PixelViewport::pointerEnd(const Pointer &pointer, bool cancelled)
{
    // False for mouse and pen, and for touches that palm rejection never recorded.
    if (m_touchStarts.remove(pointer.id)) {
        m_touchNow.remove(pointer.id);
        if (cancelled)
            m_touchMoved = true;
        // A tap is judged when fewer than two fingers remain, timed from the second finger's
        // landing. With three fingers the first lift decides nothing; the second one triggers
        // redo, because the highest finger count was 3. Two fingers give undo.
        if (m_secondTouchTime && m_touchStarts.size() < 2) {
            if (!m_touchMoved && pointer.timestamp < *m_secondTouchTime + kTapMs) {
                if (m_maxTouches < 3)
                    m_document.undo();
                else
                    m_document.redo();
            }
            m_secondTouchTime.reset();
        }
        if (m_touchStarts.isEmpty())
            m_touchStartTime.reset();
        m_pinch.reset();
    }
    m_activePointers.remove(pointer.id);
    // The gesture lasts until the last pointer is up, not merely until fewer than two remain.
    if (m_activePointers.isEmpty() && m_gesturing)
        m_gesturing = false;
    if (m_drawPointer && pointer.id == *m_drawPointer) {
        m_document.endStroke();
        m_drawPointer.reset();
        m_panAnchor.reset();
    }
}

void PixelViewport::gesture()
{
    if (m_touchNow.size() < 2)
        return;
    const QList<QPointF> points = m_touchNow.values().mid(0, 2);
    const QPointF centre = (points[0] + points[1]) / 2;
    // The floor of 1 prevents a division by zero on the next call when both fingers report the
    // same point.
    const qreal spread = std::max(1.0, QLineF(points[0], points[1]).length());
    // The first call after a reset only records the baseline, so the view does not jump when
    // fingers are added or lifted.
    if (m_pinch) {
        const auto [lastCentre, lastSpread] = *m_pinch;
        const qreal current = scale();
        const qreal target = std::clamp(current * spread / lastSpread, kMinScale, kMaxScale);
        const qreal r = target / current;
        const QPointF translation(m_transform.dx(), m_transform.dy());
        // Scales about the old centre and moves it to the new one. If the centre goes from 100 to
        // 110 and the spread doubles at scale 1, a translation of 20 becomes 110 + (20 - 100) * 2
        // = -50, so box position 80 follows from 100 to 110.
        const QPointF moved = centre + (translation - lastCentre) * r;
        setTransform(bounded(QTransform(m_transform.m11() * r, 0, 0, m_transform.m22() * r, moved.x(), moved.y())));
    }
    m_pinch = std::make_pair(centre, spread);
}

QTransform PixelViewport::bounded(const QTransform &transform) const
{
    // The view may not leave the canvas box grown by the margin on every side.
    const qreal s = transform.m11();
    const QSizeF box = boxSize();
    const auto clampAxis = [s](qreal translation, qreal view, qreal extent) {
        const qreal high = kBoundaryMargin * s;
        const qreal low = view - (extent + kBoundaryMargin) * s;
        // When the view is larger than the grown box the limits cross, which std::clamp does not
        // allow, so the box is centred. With margin 100, extent 1000 and scale 1, a view of 800
        // allows -300 to 100, while a view of 1400 gives low 300, high 100 and translation 200.
        return low > high ? (low + high) / 2 : std::clamp(translation, low, high);
    };
    return QTransform(s, 0, 0, transform.m22(), clampAxis(transform.dx(), width(), box.width()),
                      clampAxis(transform.dy(), height(), box.height()));
}

bool PixelViewport::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        pointerEvent(static_cast<QPointerEvent *>(event));
        // Accepting the touch begin is what makes Qt deliver the updates and the end that follow
        // it.
        event->accept();
        return true;
    default:
        return QWidget::event(event);
    }
}

void PixelViewport::pointerEvent(QPointerEvent *event)
{
    // Mouse events made up from touch or pen input are already handled as what they came from.
    if (event->type() >= QEvent::MouseButtonPress && event->type() <= QEvent::MouseMove
        && static_cast<QMouseEvent *>(event)->source() != Qt::MouseEventNotSynthesized)
        return;
    if (event->type() == QEvent::MouseMove && !static_cast<QMouseEvent *>(event)->buttons())
        return;
    const Device device = deviceOf(event);
    const bool cancelled = event->type() == QEvent::TouchCancel;
    const bool alt = event->modifiers().testFlag(Qt::AltModifier);
    for (const QEventPoint &point : event->points()) {
        Pointer pointer;
        // Mouse and pen each get a fixed negative id, which keeps them apart from touch points in
        // the shared pointer sets.
        pointer.id = device == Device::Touch ? point.id() : -1 - int(device);
        pointer.device = device;
        pointer.position = point.position();
        pointer.pressure = device == Device::Stylus ? point.pressure() : 1.0;
        // Touch events carry no buttons, so a finger is given the left one.
        pointer.buttons = event->isSinglePointEvent() ? static_cast<QSinglePointEvent *>(event)->buttons()
                                                      : Qt::MouseButtons(Qt::LeftButton);
        pointer.timestamp = event->timestamp();
        pointer.alt = alt;
        // A cancelled event ends all its points whatever their state, and none of them can count
        // as a tap.
        if (cancelled) {
            pointerEnd(pointer, true);
            continue;
        }
        switch (point.state()) {
        case QEventPoint::Pressed:
            pointerDown(pointer);
            break;
        case QEventPoint::Updated:
            pointerMove(pointer);
            break;
        case QEventPoint::Released:
            pointerEnd(pointer, false);
            break;
        default:
            break;
        }
    }
}

void PixelViewport::wheelEvent(QWheelEvent *event)
{
    // Each event moves one zoom step whatever the size of its delta; purely horizontal scrolling
    // changes nothing but is still accepted.
    if (event->angleDelta().y() != 0)
        stepZoom(event->angleDelta().y() > 0, event->position());
    event->accept();
}

void PixelViewport::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    emit viewportResized();
}

void PixelViewport::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Filled before the transform is set, because rect() is in widget coordinates while the
    // drawing is painted in box units.
    painter.fillRect(rect(), m_surround);
    painter.setTransform(m_transform);
    PixelPainter(m_document.snapshot(), m_showGrid).paint(painter, boxSize());
}

} // namespace pixel

#include "moc_pixel_viewport.cpp"
