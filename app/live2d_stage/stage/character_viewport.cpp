/*
 * Shows the stage's current model in a child view fitted to its kind: a GPU view, a canvas view,
 * or an empty placeholder while there is nothing to paint. rebuild swaps that child when the model
 * changes, and applyPose passes it the transform combined from the room settings and the
 * animation's pose. Paint times reported by the child are joined with the stage's build time and
 * sent to the shared timing source.
 */
#include "live2d_stage/stage/character_viewport.h"

#include "live2d_stage/gpu/gpu_live2d_model.h"
#include "live2d_stage/gpu/live2d_gpu_view.h"
#include "live2d_stage/painter/live2d_canvas_view.h"
#include "live2d_stage/painter/live2d_painter.h"
#include "live2d_stage/scene/live2d_scene_controller.h"
#include "live2d_stage/stage/character_stage.h"

#include <QScreen>

#include <cmath>

namespace live2d_stage {

CharacterViewport::CharacterViewport(CharacterStage &stage, FrameTimingSource &timings, QWidget *parent)
    : QWidget(parent), m_stage(stage), m_timings(timings)
{
    setObjectName(QStringLiteral("room-character-viewport"));
    rebuild();
}

// The setting is cut to a whole number, so 59.9 becomes 59, and a value that is not finite becomes
// 0. Pixel ratio and refresh rate come from the present screen, so this has to run again when that
// changes.
void CharacterViewport::configureScheduler()
{
    const core::RoomSettings &settings = m_stage.fields().settings;
    const double frameRate = settings.number("live2dFrameRate", 0);
    const QScreen *shown = screen();
    m_stage.sceneController().configure(std::isfinite(frameRate) ? int(std::trunc(frameRate)) : 0,
                                        settings.option("live2dRenderQuality", QStringLiteral("auto")),
                                        devicePixelRatioF(), shown ? std::optional<double>(shown->refreshRate()) : std::nullopt);
}

void CharacterViewport::rebuild()
{
    configureScheduler();
    Live2DModel *model = m_stage.model();
    const QString quality = m_stage.fields().settings.option("live2dRenderQuality", QStringLiteral("auto"));
    // For an unchanged model the view is kept, and only a GPU view is told the quality. This makes
    // rebuild cheap enough to call after each settings change.
    if (m_content && model == m_shown) {
        if (auto *gpu = qobject_cast<Live2DGpuView *>(m_content.data()))
            gpu->setQuality(quality);
        return;
    }
    delete m_content;
    m_shown = model;
    if (auto *gpuModel = qobject_cast<GpuLive2DModel *>(model)) {
        auto *view = new Live2DGpuView(gpuModel, quality, this);
        connect(view, &Live2DGpuView::painted, this, &CharacterViewport::painted);
        m_content = view;
    } else if (model && m_stage.sceneController().painter()) {
        auto *view = new Live2DCanvasView(this);
        view->setPainter(m_stage.sceneController().painter());
        connect(view, &Live2DCanvasView::painted, this, &CharacterViewport::painted);
        m_content = view;
    } else {
        m_content = new QWidget(this);
        m_content->setObjectName(QStringLiteral("room-character-pending"));
    }
    m_content->setGeometry(rect());
    m_content->show();
    applyPose();
}

// Qt applies the last call to a point first: move the centre to the origin, scale, rotate, move
// back, then shift. A modelScale of 80 with a pose scale of 1.5 gives 1.2. With modelX 10 and
// offsetX 5, a centre at x 200 lands at 215 whatever the scale or rotation.
QTransform CharacterViewport::poseTransform() const
{
    const core::RoomSettings &settings = m_stage.fields().settings;
    const BodyTransform &pose = m_stage.pose();
    const QPointF centre = QRectF(rect()).center();
    QTransform transform;
    transform.translate(settings.number("modelX", 0) + pose.offsetX, settings.number("modelY", 0) + pose.offsetY);
    transform.translate(centre.x(), centre.y());
    transform.rotate(pose.rotation);
    const double scale = settings.number("modelScale", 100) / 100 * pose.scale;
    transform.scale(scale, scale);
    transform.translate(-centre.x(), -centre.y());
    return transform;
}

// The placeholder takes no transform. Nothing is lost by that, as rebuild calls this again once it
// has made a real view.
void CharacterViewport::applyPose()
{
    const QTransform transform = poseTransform();
    if (auto *canvas = qobject_cast<Live2DCanvasView *>(m_content.data()))
        canvas->setFrameTransform(transform);
    else if (auto *gpu = qobject_cast<Live2DGpuView *>(m_content.data()))
        gpu->setFrameTransform(transform);
}

void CharacterViewport::painted(qint64 micros)
{
    emit m_timings.timingsReported({FrameTiming{m_buildMicros, micros}});
}

// The pose turns and scales around the centre of the widget, which moves with its size, so the
// transform must be computed anew.
void CharacterViewport::resizeEvent(QResizeEvent *)
{
    if (m_content)
        m_content->setGeometry(rect());
    applyPose();
}

void CharacterViewport::showEvent(QShowEvent *)
{
    configureScheduler();
}

} // namespace live2d_stage

#include "moc_character_viewport.cpp"
