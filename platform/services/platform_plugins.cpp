/*
 * Fills the registrar's service slots with concrete implementations, one slot per function.
 * Services with heavy dependencies get lazy proxies whose constructors just record a module name,
 * so registering them loads no module. Code that uses a service sees the interface in the slot and
 * need not know which kind it got. Registering again replaces the slot's pointer, while holders of
 * the earlier shared_ptr keep the old object.
 */
#include "platform_plugins.h"

#include "clipboard_share_service.h"
#include "embedding/plugin_registrar.h"
#include "lazy_audio.h"
#include "lazy_media_players.h"
#include "lazy_system_services.h"
#include "lazy_web_views.h"
#include "platform_services.h"
#include "qt_file_dialogs.h"
#include "qt_package_info.h"
#include "qt_screen_info.h"
#include "qt_window_manager.h"
#include "sqlite_preferences_service.h"
#include "system_url_launcher.h"

#include <QCoreApplication>

namespace platform {
namespace {

// Gives the top-level window around the registrar's view, or null when there is no view.
QWidget *mainWindow(const PluginRegistrar &registrar)
{
    return registrar.view() ? registrar.view()->window() : nullptr;
}

} // namespace

void registerAudioPlayerPlugin(PluginRegistrar &registrar)
{
    registrar.services().audioPlayers = std::make_shared<LazyAudioPlayers>();
}

// The window is looked up once, at registration, so the view should already sit in its final
// window by then; one attached later is not picked up here.
void registerFileDialogPlugin(PluginRegistrar &registrar)
{
    registrar.services().fileDialogs = std::make_shared<QtFileDialogs>(mainWindow(registrar));
}

void registerWebViewPlugin(PluginRegistrar &registrar)
{
    registrar.services().webViews = std::make_shared<LazyWebViews>();
}

void registerSecureStorePlugin(PluginRegistrar &registrar)
{
    registrar.services().secureStore = std::make_shared<LazySecureStore>();
}

void registerGeolocationPlugin(PluginRegistrar &registrar)
{
    registrar.services().geolocation = std::make_shared<LazyGeolocation>();
}

void registerMediaVideoViewPlugin(PluginRegistrar &registrar)
{
    registrar.services().mediaPlayers = std::make_shared<LazyMediaPlayers>();
}

void registerPackageInfoPlugin(PluginRegistrar &registrar)
{
    registrar.services().packageInfo = std::make_shared<QtPackageInfo>();
}

void registerAudioRecorderPlugin(PluginRegistrar &registrar)
{
    registrar.services().audioRecorders = std::make_shared<LazyAudioRecorders>();
}

void registerScreenInfoPlugin(PluginRegistrar &registrar)
{
    registrar.services().screenInfo = std::make_shared<QtScreenInfo>();
}

void registerSharePlugin(PluginRegistrar &registrar)
{
    registrar.services().share = std::make_shared<ClipboardShareService>();
}

void registerPreferencesPlugin(PluginRegistrar &registrar)
{
    registrar.services().preferences = std::make_shared<SqlitePreferencesService>();
}

void registerUrlLauncherPlugin(PluginRegistrar &registrar)
{
    registrar.services().urlLauncher = std::make_shared<SystemUrlLauncher>();
}

// The application name is read now and stored in the proxy, so QCoreApplication's name must be set
// before this runs; a later change does not reach the service.
void registerKeepAwakePlugin(PluginRegistrar &registrar)
{
    registrar.services().keepAwake = std::make_shared<LazyKeepAwake>(QCoreApplication::applicationName());
}

// Takes the window at registration too, with the same dependence on the view being in place.
void registerWindowManagerPlugin(PluginRegistrar &registrar)
{
    registrar.services().windowManager = std::make_shared<QtWindowManager>(mainWindow(registrar));
}

} // namespace platform
