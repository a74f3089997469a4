#pragma once

#include <QPointer>
#include <QTransform>
#include <QWidget>

namespace platform {
class TextureView;
}

namespace live2d_stage {

class GpuLive2DModel;

// Shows the plug-in's texture of a GPU model, moved by the frame transform, and tells the model
// after each layout how many pixels the texture needs for this view at the quality and the
// screen's pixel ratio. The frames come through a TextureView that is never shown itself.
class Live2DGpuView final : public QWidget
{
    Q_OBJECT

public:
    Live2DGpuView(GpuLive2DModel *model, QString quality, QWidget *parent = nullptr);

    void setQuality(const QString &quality);
    void setFrameTransform(const QTransform &transform);
    const QImage &frame() const;

signals:
    void painted(qint64 micros);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void reportSize();

    QPointer<GpuLive2DModel> m_model;
    QString m_quality;
    platform::TextureView *m_texture = nullptr;
    QTransform m_transform;
    qint64 m_shownKey = 0;
};

} // namespace live2d_stage
