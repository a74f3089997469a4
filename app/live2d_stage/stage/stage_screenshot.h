#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

class QWidget;

namespace live2d_stage {

// "orvessa-room-" + milliseconds since the epoch + ".png".
QString stageScreenshotName(const QDateTime &when);

// The scene rendered at pixel ratio 2.0, as PNG bytes (empty when nothing could be encoded).
QByteArray renderStageScreenshot(QWidget &scene);

} // namespace live2d_stage
