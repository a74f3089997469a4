#include "app_entry.h"

#include "core/platform_services_scope.h"
#include "core/window/desktop_window_controller.h"
#include "core/window/desktop_window_scope.h"
#include "core/window/desktop_window_shortcuts.h"
#include "embedding/embedding.h"
#include "live2d_stage/bindings/speech_envelope.h"
#include "providers/speech/audio_voice.h"

#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

namespace {

QCoro::Task<void> startApplication(QPointer<QWidget> host, platform::Embedding *embedding)
{
    std::unique_ptr<core::DesktopWindowController> window =
        co_await core::DesktopWindowController::create(embedding->services().windowManager.get());
    if (!host)
        co_return;
    // The window controller lives as long as the window.
    core::DesktopWindowController *controller = window.release();
    controller->setParent(host);

    // Views find the embedding's services (the URL launcher, say) through the parent chain.
    core::PlatformServicesScope::install(host, new core::PlatformServicesScope(embedding->services(), host));

    // The room and the site's pages attach here as they are built; until then the window is
    // empty, with only the full-screen keys working.
    auto *pages = new QWidget;
    auto *shortcuts = new core::DesktopWindowShortcuts(controller, pages);
    auto *scope = new core::DesktopWindowScope(controller, shortcuts);
    auto *layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scope);
    shortcuts->setFocus();
}

} // namespace

extern "C" Q_DECL_EXPORT int orvessa_app_main(QWidget *host, platform::Embedding *embedding)
{
    if (!host || !embedding)
        return 2;
    // Speech the voice cannot measure itself is measured by the character stage's native library.
    providers::AudioVoice::setEnvelopeDecoder(&live2d_stage::decodeSpeechEnvelope);
    startApplication(host, embedding);
    return 0;
}
