#pragma once

#include <QColor>
#include <QHash>
#include <QPointF>
#include <QSet>
#include <QTransform>
#include <QWidget>

#include <optional>

class QPointerEvent;

namespace core {
class Clock;
}

namespace pixel {

class PixelDocument;

// The canvas of the editor in a pan-and-zoom view: the drawing's box (6 × 6 logical pixels a
// cell at zoom 1) under one transformation, 0.2 to 12 times. One mouse, pen or finger draws or
// (with the move tool, the space bar or the middle button) pans; two fingers pan and zoom the
// view and cancel or finish the stroke; two- and three-finger taps undo and redo. A touch soon
// after a pen press is a resting palm and ignored.
class PixelViewport : public QWidget
{
    Q_OBJECT

public:
    static constexpr qreal kCell = 6;
    static constexpr qreal kMinScale = 0.2;
    static constexpr qreal kMaxScale = 12;
    static constexpr qreal kBoundaryMargin = 1500;
    static constexpr qint64 kPalmMs = 850;
    static constexpr qint64 kCancelStrokeMs = 420;
    static constexpr qint64 kTapMs = 280;
    static constexpr qreal kTapSlop = 12;

    enum class Device { Mouse, Touch, Stylus };

    // One pointer event as the handlers read it.
    struct Pointer
    {
        int id = 0;
        Device device = Device::Mouse;
        QPointF position;
        qreal pressure = 1;
        Qt::MouseButtons buttons;
        quint64 timestamp = 0;
        bool alt = false;
    };

    PixelViewport(PixelDocument &document, const core::Clock &clock, QWidget *parent = nullptr);

    const QTransform &transform() const { return m_transform; }
    void setTransform(const QTransform &transform);
    // The largest scale factor on any axis.
    qreal scale() const;
    // round(scale × 100) and "%".
    QString percentText() const;

    // Centres the canvas at the largest scale that keeps it 8 from every edge.
    void fit();
    void zoomTo(qreal target, std::optional<QPointF> focal = std::nullopt);
    void stepZoom(bool zoomIn, std::optional<QPointF> focal = std::nullopt);

    bool showGrid() const { return m_showGrid; }
    void setShowGrid(bool show);
    bool isVizidHeld() const { return m_vizidHeld; }
    void setVizidHeld(bool held) { m_vizidHeld = held; }
    void setSurround(const QColor &colour);
    bool isGesturing() const { return m_gesturing; }
    bool isPanning() const { return m_panAnchor.has_value(); }

    // The pointer handlers; end serves release and cancel alike.
    void pointerDown(const Pointer &pointer);
    void pointerMove(const Pointer &pointer);
    void pointerEnd(const Pointer &pointer, bool cancelled);
    // A position of the view in cell units.
    QPointF scene(QPointF position) const;

    static const QList<qreal> &zoomSteps();

signals:
    void transformChanged();
    // The laid-out size changed (the first layout included).
    void viewportResized();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void pointerEvent(QPointerEvent *event);
    // Two fingers move the view: pan with their centre, zoom with their spread.
    void gesture();
    QTransform bounded(const QTransform &transform) const;
    QSizeF boxSize() const;

    PixelDocument &m_document;
    const core::Clock &m_clock;
    QTransform m_transform;
    QColor m_surround = QColor(0xDF, 0xE0, 0xE5);
    bool m_showGrid = false;
    bool m_vizidHeld = false;

    QHash<int, QPointF> m_touchStarts;
    QHash<int, QPointF> m_touchNow;
    std::optional<quint64> m_touchStartTime;
    std::optional<quint64> m_secondTouchTime;
    int m_maxTouches = 0;
    bool m_touchMoved = false;
    QSet<int> m_activePointers;
    bool m_gesturing = false;
    std::optional<int> m_drawPointer;
    std::optional<QPointF> m_panAnchor;
    std::optional<qint64> m_lastStylusDownMs;
    // The two fingers' centre and spread at the last gesture step.
    std::optional<std::pair<QPointF, qreal>> m_pinch;
};

} // namespace pixel
