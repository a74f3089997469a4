/*
 * Supplies the name and function pairs that RunnerSession falls back on when its options hold no
 * plug-ins. RunnerSession::start passes them to MainWindow::setUp, which hands them to
 * platform::registerPlugins once the view is in place.
 */
#include "registered_plugins.h"

#include "orvessa_live2d_plugin.h"
#include "services/platform_plugins.h"

namespace runner {

// Builds a new list at each call, so a caller may change its own. An entry may carry a null
// function, so code that walks the list must expect a name with nothing to call. The Live2D entry
// takes its name from the plug-in's own constant, so a change there changes the name registered
// here.
QList<platform::PluginEntry> registeredPlugins()
{
    // The order is part of the contract with App: do not sort it.
    return {
        {QStringLiteral("AudioPlayerPlugin"), platform::registerAudioPlayerPlugin},
        {QStringLiteral("FileDialogPlugin"), platform::registerFileDialogPlugin},
        {QStringLiteral("WebViewPlugin"), platform::registerWebViewPlugin},
        {QStringLiteral("SecureStorePlugin"), platform::registerSecureStorePlugin},
        {QStringLiteral("GeolocationPlugin"), platform::registerGeolocationPlugin},
        // The media player's native video libraries: asked for, registering nothing.
        {QStringLiteral("MediaVideoLibrariesPlugin"), nullptr},
        {QStringLiteral("MediaVideoViewPlugin"), platform::registerMediaVideoViewPlugin},
        {QStringLiteral("PackageInfoPlugin"), platform::registerPackageInfoPlugin},
        {QStringLiteral("AudioRecorderPlugin"), platform::registerAudioRecorderPlugin},
        {QStringLiteral("ScreenInfoPlugin"), platform::registerScreenInfoPlugin},
        {QStringLiteral("SharePlugin"), platform::registerSharePlugin},
        {QStringLiteral("PreferencesPlugin"), platform::registerPreferencesPlugin},
        {QString::fromLatin1(OrvessaLive2dPlugin::kRegistrarKey), OrvessaLive2dPlugin::registerWithRegistrar},
        {QStringLiteral("UrlLauncherPlugin"), platform::registerUrlLauncherPlugin},
        {QStringLiteral("KeepAwakePlugin"), platform::registerKeepAwakePlugin},
        {QStringLiteral("WindowManagerPlugin"), platform::registerWindowManagerPlugin},
    };
}

} // namespace runner
