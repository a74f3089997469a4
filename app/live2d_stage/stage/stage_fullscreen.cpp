/*
 * Keeps a modal, frameless dialog exactly over its parent window and shows the expanded scene in
 * it. The constructor connects the stage's sceneChanged to the scene's refresh, starts watching
 * the window's events and sets the first geometry with cover(); later moves and resizes of the
 * window reach cover() again through eventFilter().
 */
#include "live2d_stage/stage/stage_fullscreen.h"

#include "live2d_stage/stage/character_stage.h"
#include "live2d_stage/stage/stage_scene.h"

#include <QEvent>
#include <QVBoxLayout>

namespace live2d_stage {

StageFullscreen::StageFullscreen(CharacterStage &stage, QWidget *window)
    : QDialog(window, Qt::FramelessWindowHint | Qt::Dialog)
{
    setObjectName(QStringLiteral("live2d-fullscreen-view"));
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scene = new StageScene(stage, true, this);
    m_scene->setObjectName(QStringLiteral("live2d-fullscreen-scene"));
    layout->addWidget(m_scene);
    connect(&stage, &CharacterStage::sceneChanged, m_scene, &StageScene::refresh);
    if (window)
        window->installEventFilter(this);
    cover();
}

void StageFullscreen::cover()
{
    // The dialog is placed in screen coordinates, so the window's origin is mapped first.
    if (QWidget *window = parentWidget())
        setGeometry(QRect(window->mapToGlobal(QPoint(0, 0)), window->size()));
}

bool StageFullscreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        cover();
    return QDialog::eventFilter(watched, event);
}

} // namespace live2d_stage

#include "moc_stage_fullscreen.cpp"
