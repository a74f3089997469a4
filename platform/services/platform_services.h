#pragma once

#include <memory>

namespace platform {

class AudioPlayers;
class AudioRecorders;
class FileDialogs;
class Geolocation;
class KeepAwake;
class MediaPlayers;
class PackageInfo;
class PreferencesService;
class ScreenInfo;
class SecureStore;
class ShareService;
class UrlLauncher;
class WebViews;
class WindowManager;

// The platform services App uses, each filled in by its plug-in's registration entry. A slot
// stays empty when its plug-in was not registered.
struct PlatformServices
{
    std::shared_ptr<AudioPlayers> audioPlayers;
    std::shared_ptr<FileDialogs> fileDialogs;
    std::shared_ptr<WebViews> webViews;
    std::shared_ptr<SecureStore> secureStore;
    std::shared_ptr<Geolocation> geolocation;
    std::shared_ptr<MediaPlayers> mediaPlayers;
    std::shared_ptr<PackageInfo> packageInfo;
    std::shared_ptr<AudioRecorders> audioRecorders;
    std::shared_ptr<ScreenInfo> screenInfo;
    std::shared_ptr<ShareService> share;
    std::shared_ptr<PreferencesService> preferences;
    std::shared_ptr<UrlLauncher> urlLauncher;
    std::shared_ptr<KeepAwake> keepAwake;
    std::shared_ptr<WindowManager> windowManager;
};

} // namespace platform
