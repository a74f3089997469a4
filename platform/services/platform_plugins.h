#pragma once

namespace platform {

class PluginRegistrar;

// Registration entries of the platform plug-ins. Each fills its service slot of the registrar;
// none loads anything heavy (the web engine, libmpv, the audio system, the session bus connect
// on first use).
void registerAudioPlayerPlugin(PluginRegistrar &registrar);
void registerFileDialogPlugin(PluginRegistrar &registrar);
void registerWebViewPlugin(PluginRegistrar &registrar);
void registerSecureStorePlugin(PluginRegistrar &registrar);
void registerGeolocationPlugin(PluginRegistrar &registrar);
void registerMediaVideoViewPlugin(PluginRegistrar &registrar);
void registerPackageInfoPlugin(PluginRegistrar &registrar);
void registerAudioRecorderPlugin(PluginRegistrar &registrar);
void registerScreenInfoPlugin(PluginRegistrar &registrar);
void registerSharePlugin(PluginRegistrar &registrar);
void registerPreferencesPlugin(PluginRegistrar &registrar);
void registerUrlLauncherPlugin(PluginRegistrar &registrar);
void registerKeepAwakePlugin(PluginRegistrar &registrar);
void registerWindowManagerPlugin(PluginRegistrar &registrar);

} // namespace platform
