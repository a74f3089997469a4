/*
 * Builds a time-stamped file name and renders a scene widget with its children to PNG bytes in
 * memory.
 */
#include "live2d_stage/stage/stage_screenshot.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QWidget>

namespace live2d_stage {

QString stageScreenshotName(const QDateTime &when)
{
    return QStringLiteral("orvessa-room-%1.png").arg(when.toMSecsSinceEpoch());
}

QByteArray renderStageScreenshot(QWidget &scene)
{
    constexpr double kRatio = 2.0;
    QByteArray bytes;
    {
        QImage image(scene.size() * kRatio, QImage::Format_ARGB32_Premultiplied);
        // A scene without width or height gives a null image, and so empty bytes.
        if (image.isNull())
            return bytes;
        image.setDevicePixelRatio(kRatio);
        image.fill(Qt::transparent);
        // Without the window background flag, unpainted corners stay transparent.
        scene.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG"))
            bytes.clear();
    } // the picture is released before the bytes travel on
    return bytes;
}

} // namespace live2d_stage
