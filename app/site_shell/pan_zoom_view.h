#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QWidget>

namespace site_shell {

// A picture fitted into the widget that the wheel zooms around the pointer and a drag pans,
// within the scale limits it was made with; the backdrop fills what the picture leaves free.
class PanZoomView : public QWidget
{
    Q_OBJECT

public:
    struct Limits
    {
        double minScale = 1;
        double maxScale = 5;
    };

    PanZoomView(Limits limits, QColor backdrop, QWidget *parent = nullptr);

    double scale() const { return m_scale; }
    QPointF offset() const { return m_offset; }
    const QImage &image() const { return m_image; }
    // Replaces the picture and keeps the zoom (a sharper copy of the same picture).
    void setImage(QImage image);
    // Back to the whole picture, unzoomed.
    void resetView();
    void zoomBy(double factor, QPointF around);
    void setBackdrop(const QColor &backdrop);
    // How the unzoomed picture fills the view: whole (KeepAspectRatio) or covering it, cropped
    // (KeepAspectRatioByExpanding).
    void setFit(Qt::AspectRatioMode fit);
    // Whether the limits allow any zoom (and so panning).
    bool zoomable() const { return m_limits.maxScale > m_limits.minScale; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    Limits m_limits;
    QColor m_backdrop;
    QImage m_image;
    Qt::AspectRatioMode m_fit = Qt::KeepAspectRatio;
    double m_scale = 1;
    QPointF m_offset;
    QPointF m_dragFrom;
};

} // namespace site_shell
