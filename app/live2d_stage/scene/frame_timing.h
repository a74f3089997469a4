#pragma once

#include <QList>
#include <QObject>

namespace live2d_stage {

// One painted frame's cost: build = the frame callback's duration, raster = the paint's.
struct FrameTiming
{
    qint64 buildMicros = 0;
    qint64 rasterMicros = 0;
};

// Where a view announces the costs of its painted frames.
class FrameTimingSource : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    void timingsReported(const QList<live2d_stage::FrameTiming> &timings);
};

} // namespace live2d_stage
