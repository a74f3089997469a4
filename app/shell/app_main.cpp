/*
 * Starts the application inside a host widget. startApplication sends some reading ahead to a
 * worker and launches the coroutine start(), which opens the window controller and the
 * preferences, builds the run's objects in an AppRun, registers the pages and shows the root
 * widget. The two share a StartState: while its result is below zero, an outcome becomes
 * startApplication's return value; afterwards a failed or declined start ends the application
 * itself. Each early return of start() deletes the AppRun, until the root widget becomes its
 * parent and takes over.
 */
#include "shell/app_main.h"

#include "account/account_pages.h"
#include "admin/admin_pages.h"
#include "agent/panel/agent_room.h"
#include "community/community_pages.h"
#include "articles/article_body.h"
#include "articles/editor/articles_pages.h"
#include "core/app_context.h"
#include "core/appearance/site_catalogue.h"
#include "core/appearance/window_lifecycle.h"
#include "core/device_room_storage.h"
#include "core/failures.h"
#include "core/licence_registry.h"
#include "core/page_registry.h"
#include "core/site/site_client.h"
#include "core/update/app_update_controller.h"
#include "core/window/desktop_window_controller.h"
#include "damaged_store_error.h"
#include "embedding/app_start.h"
#include "embedding/embedding.h"
#include "failure.h"
#include "games/games_pages.h"
#include "live2d_stage/page/live2d_page.h"
#include "live2d_stage/stage/stage_startup.h"
#include "payments/payments_pages.h"
#include "asset_library/page/asset_library_pages.h"
#include "pixel/pixel_pages.h"
#include "platform_error.h"
#include "preferences_store.h"
#include "providers/llm_client.h"
#include "providers/speech/audio_voice.h"
#include "room_engine/room_controller.h"
#include "room_screens/music/room_music.h"
#include "room_screens/music/room_music_opener.h"
#include "room_screens/page/room_screens_pages.h"
#include "services/audio_player.h"
#include "services/package_info.h"
#include "services/preferences_service.h"
#include "secure_store.h"
#include "sqlite_preferences_store.h"
#include "settings/page/show_room_settings.h"
#include "shell/app_update_page.h"
#include "shell/damaged_preferences_prompt.h"
#include "shell/orvessa_app.h"
#include "shell/shell_logging.h"
#include "site_pages/site_pages.h"
#include "site_shell/navigation/site_header.h"

#include <QApplication>
#include <QDateTime>
#include <QImageReader>
#include <QMessageBox>
#include <QPointer>
#include <QThreadPool>
#include <QVBoxLayout>

namespace shell {

namespace {

// The run's objects, in the order start-up builds them; declared so that they go in reverse.
struct AppRun : QObject
{
    // start() fills this with plain pointers to members declared further down, so those pointers
    // are valid while the run lives. Being first, it is destroyed last.
    core::AppContext context;
    core::PageRegistry pages;
    std::unique_ptr<core::DesktopWindowController> window;
    // Storage and the update controller are built on a reference to this store, so it must stay
    // declared above them.
    std::shared_ptr<platform::PreferencesStore> preferences;
    std::unique_ptr<core::DeviceRoomStorage> storage;
    std::unique_ptr<providers::LlmClient> llm;
    std::unique_ptr<core::SiteClient> siteClient;
    std::unique_ptr<providers::AudioVoice> voice;
    // Works on llm, siteClient, storage and voice by reference; declared after them, it is
    // destroyed before them.
    std::unique_ptr<room_engine::RoomController> room;
    std::unique_ptr<core::AppUpdateController> update;
    std::unique_ptr<core::WindowLifecycle> lifecycle;
    // Uses the room's session and the lifecycle object, so it comes last here and is destroyed
    // first.
    std::unique_ptr<room_screens::RoomMusic> music;
};

// Held through a shared pointer by startApplication and start(), because the coroutine may still
// be waiting when the call has returned.
struct StartState
{
    // -1 while start-up still waits; then its result.
    int result = -1;
};

// Without a package service the values built into the program are used. The service is taken by
// value so that the coroutine keeps it alive across its wait.
QCoro::Task<core::InstalledApp::PackageInfo> packageDetails(std::shared_ptr<platform::PackageInfo> service)
{
    if (!service)
        co_return core::InstalledApp::PackageInfo{platform::buildVersion(), platform::buildNumber()};
    const platform::PackageDetails details = co_await service->details();
    co_return core::InstalledApp::PackageInfo{details.version, details.buildNumber};
}

// Receives what start() throws. That coroutine runs detached, with no caller to catch an
// exception, so the failure ends in the log.
void warnStartFailure(std::exception_ptr failure)
{
    core::logFailure(lcShell(), QtWarningMsg, "start-up failed", failure);
}

// What the first page waits for that a worker can read while the window's services open: the
// interface texts and Qt's picture readers, which the first picture read loads every one of.
void readAhead()
{
    // This runs as a pool task, and an exception leaving such a task would end the process.
    try {
        core::SiteCatalogues::shipped();
    } catch (...) {
        // Read again, and reported, where the texts are first needed.
    }
    QImageReader::supportedImageFormats();
}

void registerLicences()
{
    // Clearing first keeps a second start in the same process from listing the source twice.
    core::LicenceRegistry::clear();
    core::LicenceRegistry::addAssetSource(QStringLiteral("Orvessa Vizid"),
                                          {QStringLiteral("assets/site/deepseek-chat-demo.LICENSE.txt"),
                                           QStringLiteral("assets/images/site-icons.LICENSE.txt"),
                                           QStringLiteral("assets/live2d/studio-motion.LICENSE.txt")});
}

// The host may be destroyed during a wait, so it is held weakly and tested again before use. The
// embedding is a plain pointer used after the waits as well, so it must outlive start-up. Options
// are taken by value because the caller's frame may be gone by then.
QCoro::Task<void> start(QPointer<QWidget> host, platform::Embedding *embedding, StartOptions options,
                        std::shared_ptr<StartState> state)
{
    const platform::PlatformServices &services = embedding->services();
    // Nothing owns this object until setParent near the end; a new early return before that point
    // must delete it too.
    auto *run = new AppRun;
    run->window = co_await core::DesktopWindowController::create(services.windowManager.get());
    if (!host) {
        delete run;
        co_return;
    }
    std::shared_ptr<platform::PreferencesStore> preferences;
    QString failure;
    // co_await is not allowed inside a catch block, so the handlers just record what happened, and
    // the prompt and second attempt follow after them.
    std::optional<platform::DamagedStoreError> damaged;
    try {
        if (!services.preferences)
            throw platform::PlatformError(QStringLiteral("no preferences service"));
        preferences = co_await services.preferences->open();
    } catch (const platform::DamagedStoreError &error) {
        damaged = error;
        failure = error.summary();
    } catch (...) {
        failure = platform::failureSummary(std::current_exception());
    }
    if (damaged && host) {
        // Nothing stored can be read, the chosen language included: the prompt speaks the default.
        const DamagedPreferencesChoice choice = askAboutDamagedPreferences(core::siteLanguages().constFirst(), *damaged);
        // The host is tested again because it can disappear while the prompt is open; that counts
        // as quitting.
        if (choice == DamagedPreferencesChoice::Quit || !host) {
            delete run;
            qCInfo(lcShell) << "start-up declined over damaged preferences";
            // While startApplication is still running, the refusal becomes its return value. Once
            // it has returned, nobody reads the result any more, so the application is told to
            // exit, with code 0 because the user chose this.
            if (state->result < 0)
                state->result = platform::kAppStartDeclined;
            else
                QApplication::exit(0);
            co_return;
        }
        // The damaged file has to be set aside before the second open, which would otherwise meet
        // it again. If either step throws, preferences stays null and the check below ends
        // start-up with the new failure text.
        try {
            const QString keptAs = platform::SqlitePreferencesStore::setAside(damaged->filePath(), QDateTime::currentDateTimeUtc());
            qCInfo(lcShell) << "damaged preferences set aside as" << keptAs;
            preferences = co_await services.preferences->open();
        } catch (...) {
            failure = platform::failureSummary(std::current_exception());
        }
    }
    // These services are dereferenced further down, so start-up cannot go on without them.
    // Geolocation is handed on as a pointer that may be null, and packageDetails copes with a
    // missing package service.
    if (!preferences || !host || !services.secureStore || !services.audioPlayers || !services.audioRecorders) {
        if (failure.isEmpty())
            failure = QStringLiteral("the platform services are missing");
        delete run;
        // With the caller still waiting and the host alive, the reason goes to the log and 4 is
        // returned. Otherwise a message box shows the reason, and the application exits with 4
        // once it is dismissed.
        if (state->result < 0 && host) {
            qWarning("start-up failed: %s", qPrintable(failure));
            state->result = 4;
            co_return;
        }
        QMessageBox::critical(nullptr, QStringLiteral("汐珀空间"), failure);
        QApplication::exit(4);
        co_return;
    }
    run->preferences = preferences;
    run->storage = std::make_unique<core::DeviceRoomStorage>(*preferences, *services.secureStore);
    run->llm = std::make_unique<providers::LlmClient>();
    run->siteClient = std::make_unique<core::SiteClient>();
    run->voice = std::make_unique<providers::AudioVoice>(*services.audioPlayers);
    run->room = std::make_unique<room_engine::RoomController>(
        *run->llm, *run->siteClient, *run->storage, *run->voice,
        room_engine::RoomControllerPlatform{*services.audioRecorders, services.geolocation.get()});
    room_engine::RoomController &room = *run->room;
    core::AppUpdateControllerOptions updateOptions = std::move(options.update);
    // A reader supplied by the caller wins. The default one holds its own share of the service and
    // passes it as an argument, so the coroutine does not depend on the lambda staying alive.
    if (!updateOptions.packageInfo)
        updateOptions.packageInfo = [service = services.packageInfo] { return packageDetails(service); };
    run->update = std::make_unique<core::AppUpdateController>(*preferences, std::move(updateOptions));
    run->lifecycle = std::make_unique<core::WindowLifecycle>();
    room_screens::RoomMusicOptions musicOptions;
    musicOptions.library.lifecycle = run->lifecycle.get();
    run->music = std::make_unique<room_screens::RoomMusic>(room.session(), *services.audioPlayers, musicOptions);

    // A reference into run, not a copy: what is set here is what the hooks and the root widget
    // receive.
    core::AppContext &context = run->context;
    context.session = &room.session();
    context.update = run->update.get();
    context.window = run->window.get();
    context.preferences = preferences.get();
    context.storage = run->storage.get();
    context.siteClient = run->siteClient.get();
    context.services = services;
    context.messenger = &embedding->appMessenger();
    context.textures = &embedding->textures();
    // The hooks through which lower folders reach the higher ones.
    articles::installArticleBody(context);
    room_screens::installRoomMusicOpener(context, run->music.get());
    live2d_stage::installRoomAnimation(room);
    asset_library::installAssetPicker(context);
    registerShellPages(run->pages);
    room_screens::registerRoomScreensPages(run->pages, room, *run->music, live2d_stage::roomStageFactory(),
                                           agent::roomAgentFactory());
    account::registerAccountPages(run->pages);
    community::registerCommunityPages(run->pages, room);
    site_pages::registerSitePages(run->pages, room);
    articles::registerArticlesPages(run->pages, room);
    settings::registerSettingsPages(run->pages, room);
    payments::registerPaymentsPages(run->pages);
    live2d_stage::registerLive2DStagePages(run->pages, room);
    games::registerGamesPages(run->pages, room);
    pixel::registerPixelPages(run->pages);
    admin::registerAdminPages(run->pages);
    asset_library::registerAssetLibraryPages(run->pages);
    context.showRoomSettings = [](QWidget *page, bool guidedSetup, QString section) {
        return settings::showRoomSettings(page, guidedSetup, std::move(section));
    };
    // The caller's pages come after the built-in ones and before the root widget is given the
    // registry. The room and music are lent by reference and live as long as the run.
    if (options.registerPages)
        options.registerPages(run->pages, RunObjects{room, *run->music});

    auto *root = new OrvessaApp(context, run->pages, room, *run->lifecycle, *run->music, host);
    // The run's objects go after the root's pages and controllers that use them.
    run->setParent(root);
    // A widget holds one layout, so an existing one is reused; otherwise a new one installs itself
    // on the host.
    auto *layout = host->layout() ? host->layout() : new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(root);
    root->show();
    // Success is recorded before the room is initialized, so the call can return 0 with the window
    // shown while the room still loads. An exception from initialize() therefore goes to
    // warnStartFailure and leaves the result at 0.
    if (state->result < 0)
        state->result = 0;

    co_await room.initialize();
}

} // namespace

void registerShellPages(core::PageRegistry &registry)
{
    registry.add(QStringLiteral("AppUpdatePage"), [](core::AppContext &context, const core::SiteRoute &route) {
        return new AppUpdatePage(context, route);
    });
}

int main(QWidget *host, platform::Embedding &embedding)
{
    return startApplication(host, embedding, {});
}

// Needs an existing QApplication and a host, and returns 2 without them. Otherwise it returns 0
// when start-up has finished or still waits, or the code of a failure or refusal that happened
// during the call.
int startApplication(QWidget *host, platform::Embedding &embedding, StartOptions options)
{
    if (!qApp || !host)
        return 2;
    registerLicences();
    // The task captures a share of the secure store, so the store lives until the worker is done
    // with it. A null store is skipped here and reported by start().
    QThreadPool::globalInstance()->start(
        [store = embedding.services().secureStore] {
            readAhead();
            // The room's settings and music start reading their secrets before the first frame.
            if (store)
                store->prepare();
        });
    site_shell::SiteHeader::decodeLogoAhead();
    auto state = std::make_shared<StartState>();
    core::runDetached(start(host, &embedding, std::move(options), state), warnStartFailure);
    // Services that answer at once finish start-up here: its outcome is this call's result.
    // Still waiting: a later failure ends the application with a message instead.
    const int result = state->result;
    // Moving -1 to 0 tells start() that this call is over. If opening the preferences is still
    // pending, 0 is returned now; a failure afterwards finds 0, not a value below zero, and takes
    // the message box path.
    if (result < 0)
        state->result = 0;
    return std::max(result, 0);
}

} // namespace shell
