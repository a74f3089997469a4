#pragma once

#include <QPointer>
#include <QTransform>
#include <QWidget>

#include <optional>

namespace platform {
class TextureView;
}

namespace live2d_stage {

class GpuLive2DModel;

// Shows the plug-in's texture of a GPU model, moved by the frame transform, and tells the model
// after each layout how many pixels the texture needs for this view at the quality and the
// screen's pixel ratio. The frames come through a TextureView that is never shown itself. A new
// frame repaints only what the character covered and covers now: the rest of the view is
// transparent, and what lies under or over it need not paint again.
class Live2DGpuView final : public QWidget
{
    Q_OBJECT

public:
    Live2DGpuView(GpuLive2DModel *model, QString quality, QWidget *parent = nullptr);

    void setQuality(const QString &quality);
    void setFrameTransform(const QTransform &transform);
    const QImage &frame() const;
    // The view's pixels that the frame covers (logical); empty when it shows nothing.
    QRect frameRect() const;

signals:
    void painted(qint64 micros);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // Bilinear filtering reaches a pixel past the frame's own, scaled.
    static constexpr int kFilterMargin = 2;

    void reportSize();
    void frameChanged();

    QPointer<GpuLive2DModel> m_model;
    QString m_quality;
    platform::TextureView *m_texture = nullptr;
    QTransform m_transform;
    qint64 m_shownKey = 0;
    // What the frame on screen (or asked for) covers; none when unknown.
    std::optional<QRect> m_shownRect;
};

} // namespace live2d_stage
