// The stage's actions behind its toolbar and dialogs: full screen, screenshots, the scene and
// diagnostics dialogs.
#include "live2d_stage/stage/character_stage.h"

#include "live2d_stage/live2d_stage_logging.h"
#include "live2d_stage/stage/character_viewport.h"
#include "live2d_stage/stage/stage_dialogs.h"
#include "live2d_stage/stage/stage_fullscreen.h"
#include "live2d_stage/stage/stage_scene.h"
#include "live2d_stage/stage/stage_screenshot.h"

#include "core/app_context.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/failures.h"
#include "core/window/snack_bar_host.h"
#include "failure.h"
#include "room_engine/room_files.h"

#include <QLoggingCategory>

namespace live2d_stage {

namespace {

} // namespace

// Lends the one viewport to a full-screen dialog and waits until that closes. The flag is set
// before the view is made, so the ticker keeps running even if the page gets hidden behind it.
QCoro::Task<void> CharacterStage::openFullscreen()
{
    if (m_fullscreenView)
        co_return;
    const core::AliveToken alive = m_alive.token();
    updateScene([this] { m_fullscreen = true; });
    syncTicker();
    auto *view = new StageFullscreen(*this, window());
    // This guarded pointer clears itself when the dialog is deleted, which lets the check at the
    // top refuse a second view only while one exists.
    m_fullscreenView = view;
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->scene()->hostCharacter(m_viewport);
    view->scene()->refresh();
    m_pageScene->refresh();
    // Shared with both handlers, so the gate outlives whichever ends last. It opens on a normal
    // finish or, when the view is destroyed without one, on its destruction; otherwise the
    // coroutine could wait forever.
    auto closed = std::make_shared<core::Gate>();
    // The character comes back before the dialog (which deletes itself on closing) can take it
    // along.
    connect(view, &QDialog::finished, this, [this, closed] {
        m_pageScene->hostCharacter(m_viewport);
        closed->open();
    });
    connect(view, &QObject::destroyed, this, [closed] { closed->open(); });
    view->open();
    co_await *closed;
    if (!alive)
        co_return;
    updateScene([this] { m_fullscreen = false; });
    // The viewport may be back on another screen, so the scheduler is configured again for its
    // refresh rate and pixel ratio.
    m_viewport->rebuild();
    syncTicker();
    syncLighting();
}

// Only asks the dialog to close. Its finished signal returns the character and wakes
// openFullscreen, which resets the state.
void CharacterStage::closeFullscreen()
{
    if (m_fullscreenView)
        m_fullscreenView->close();
}

// The image is rendered before the first wait, so it shows the scene as it was on request. A
// missing full-screen scene or an empty image ends quietly; success and cancelling also return
// inside the try block, so the code after it runs only for failures.
QCoro::Task<void> CharacterStage::saveScreenshot(bool expanded)
{
    const core::AliveToken alive = m_alive.token();
    QWidget *scene = expanded ? static_cast<QWidget *>(fullscreenScene()) : m_pageScene;
    try {
        if (!scene)
            co_return;
        QByteArray bytes = renderStageScreenshot(*scene);
        if (bytes.isEmpty())
            co_return;
        const core::AppContext *context = core::AppContext::of(this);
        if (!context || !context->services.fileDialogs)
            throw core::StateError(QStringLiteral("No save dialog on this platform"));
        const QString name = stageScreenshotName(m_clock->currentDateTimeUtc());
        // A cancelled dialog is no failure.
        co_await room_engine::exportRoomFile(*context->services.fileDialogs, std::move(bytes), name,
                                             QStringLiteral("image/png"));
        co_return;
    } catch (...) {
        core::logFailure(lcLive2DStage(), QtDebugMsg, "the screenshot was not saved", std::current_exception());
    }
    // The dialog may have been open long enough for the stage to be destroyed, and the lookups
    // below start from this widget.
    if (!alive)
        co_return;
    if (core::SnackBarHost *host = core::SnackBarHost::find(this))
        host->showSnackBar(QStringLiteral("截图保存失败，请重试"));
    else if (const core::AppContext *context = core::AppContext::of(this))
        context->showSnackBar(QStringLiteral("截图保存失败，请重试"));
}

void CharacterStage::showSceneInfo()
{
    if (m_fields.onSceneInfo)
        m_fields.onSceneInfo();
    else
        openSceneDialog(*this);
}

void CharacterStage::showDiagnostics()
{
    openDiagnosticsDialog(*this);
}

} // namespace live2d_stage
