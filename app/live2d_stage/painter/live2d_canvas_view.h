#pragma once

#include <QPointer>
#include <QTransform>
#include <QWidget>

#include <optional>

namespace live2d_stage {

class Live2DPainter;

// A plain view whose paint is a Live2DPainter's, repainting whenever the painter asks. The
// painter belongs to whoever set it. The frame transform moves the finished frame only: a new
// one repaints without recording the model again.
class Live2DCanvasView : public QWidget
{
    Q_OBJECT

public:
    explicit Live2DCanvasView(QWidget *parent = nullptr);

    Live2DPainter *painter() const { return m_painter; }
    void setPainter(Live2DPainter *painter);
    void setFrameTransform(const QTransform &transform);
    // The view's pixels that the shown frame covers (logical); none when unknown.
    std::optional<QRect> frameRect() const;

signals:
    // After each paint, with its duration.
    void painted(qint64 micros);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    static constexpr int kFilterMargin = 2;

    void frameChanged();

    QPointer<Live2DPainter> m_painter;
    QMetaObject::Connection m_repaint;
    QTransform m_transform;
    quint64 m_shownSerial = 0;
    // What the frame on screen (or asked for) covers; none when unknown.
    std::optional<QRect> m_shownRect;
};

} // namespace live2d_stage
