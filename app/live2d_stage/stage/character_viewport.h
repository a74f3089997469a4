#pragma once

#include <QPointer>
#include <QTransform>
#include <QWidget>

namespace live2d_stage {

class CharacterStage;
class FrameTimingSource;
class Live2DModel;

// The character view of a stage, inside whichever scene shows the character: the painter's
// view of a canvas model, the texture of a GPU model, or an empty filler
// ("room-character-pending") before the first model. The pose (the settings' offsets and scale
// with the animation's transform) moves the finished frame. Each paint reports its cost.
class CharacterViewport final : public QWidget
{
    Q_OBJECT

public:
    CharacterViewport(CharacterStage &stage, FrameTimingSource &timings, QWidget *parent = nullptr);

    // Shows the stage's current model (or the filler) and hands the scheduler the view's
    // settings, pixel ratio and refresh rate.
    void rebuild();
    // The pose changed: the frame moves, nothing is recorded again.
    void applyPose();
    // The duration of the last frame callback, reported with the next paint.
    void setBuildMicros(qint64 micros) { m_buildMicros = micros; }
    QWidget *content() const { return m_content; }
    QTransform poseTransform() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void configureScheduler();
    void painted(qint64 micros);

    CharacterStage &m_stage;
    FrameTimingSource &m_timings;
    QPointer<QWidget> m_content;
    QPointer<Live2DModel> m_shown;
    qint64 m_buildMicros = 0;
};

} // namespace live2d_stage
