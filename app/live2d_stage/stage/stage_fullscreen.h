#pragma once

#include <QDialog>

namespace live2d_stage {

class CharacterStage;
class StageScene;

// The stage's full-screen view: a frameless dialog over the whole window, without margins,
// showing the expanded scene, which follows every scene change of the stage.
class StageFullscreen final : public QDialog
{
    Q_OBJECT

public:
    StageFullscreen(CharacterStage &stage, QWidget *window);

    StageScene *scene() const { return m_scene; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void cover();

    StageScene *m_scene;
};

} // namespace live2d_stage
