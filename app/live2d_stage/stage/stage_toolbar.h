#pragma once

#include <QFrame>
#include <QMenu>
#include <QPointer>

class QLabel;

class QPushButton;
class QToolButton;

namespace live2d_stage {

class CharacterStage;

// The bar along the bottom of the full scene: room music, play/pause, the expression and motion
// menus, screenshot, full screen (or its exit in the expanded scene) and the voice settings.
// Labels follow the bar's own width: "表情" above 520, "语音设置" above 450.
class StageToolbar final : public QFrame
{
    Q_OBJECT

public:
    StageToolbar(CharacterStage &stage, bool expanded, QWidget *parent = nullptr);

    // Reads the stage's fields and state again.
    void refresh();
    // The menus, built when they open (null before).
    QMenu *expressionMenu() const { return m_expressionMenu; }
    QMenu *motionMenu() const { return m_motionMenu; }

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void openExpressionMenu();
    void openMotionMenu();
    void relabel();

    CharacterStage &m_stage;
    const bool m_expanded;
    QPushButton *m_music;
    QLabel *m_musicTitle;
    QToolButton *m_playPause;
    QToolButton *m_expression;
    QToolButton *m_motion;
    QWidget *m_gap;
    QToolButton *m_screenshot;
    QToolButton *m_fullscreen;
    QPushButton *m_voice;
    QPointer<QMenu> m_expressionMenu;
    QPointer<QMenu> m_motionMenu;
};

} // namespace live2d_stage
