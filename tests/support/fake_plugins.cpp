/*
 * Builds the list of plug-in entries that put fake services in place of the platform's. Each entry
 * pairs a key with a function that takes a registrar and uses fill() to place a new fake in one
 * slot of its services. Entries with a null function keep their key and place in the list but have
 * nothing to run.
 */
#include "fake_plugins.h"

#include "fake_desktop_services.h"
#include "fake_media_services.h"
#include "fake_window_manager.h"
#include "memory_secure_store.h"
#include "services/platform_services.h"

namespace platform_fakes {
namespace {

// Fake comes first because callers name it, while Slot is deduced from the argument. The
// assignment replaces whatever the slot held, so running an entry again starts with a fresh fake.
template<typename Fake, typename Slot>
void fill(Slot &slot)
{
    slot = std::make_shared<Fake>();
}

} // namespace

// Calling this creates no service. A fake is made when its entry's function runs, so two
// registrars do not share fakes through this list.
QList<platform::PluginEntry> fakePlugins()
{
    using platform::PluginRegistrar;
    return {
        {QStringLiteral("AudioPlayerPlugin"), [](PluginRegistrar &r) { fill<FakeAudioPlayers>(r.services().audioPlayers); }},
        {QStringLiteral("FileDialogPlugin"), [](PluginRegistrar &r) { fill<FakeFileDialogs>(r.services().fileDialogs); }},
        {QStringLiteral("WebViewPlugin"), [](PluginRegistrar &r) { fill<FakeWebViews>(r.services().webViews); }},
        {QStringLiteral("SecureStorePlugin"), [](PluginRegistrar &r) { fill<test_support::MemorySecureStore>(r.services().secureStore); }},
        {QStringLiteral("GeolocationPlugin"), [](PluginRegistrar &r) { fill<FakeGeolocation>(r.services().geolocation); }},
        {QStringLiteral("MediaVideoLibrariesPlugin"), nullptr},
        {QStringLiteral("MediaVideoViewPlugin"), [](PluginRegistrar &r) { fill<FakeMediaPlayers>(r.services().mediaPlayers); }},
        {QStringLiteral("PackageInfoPlugin"), [](PluginRegistrar &r) { fill<FakePackageInfo>(r.services().packageInfo); }},
        {QStringLiteral("AudioRecorderPlugin"), [](PluginRegistrar &r) { fill<FakeAudioRecorders>(r.services().audioRecorders); }},
        {QStringLiteral("ScreenInfoPlugin"), [](PluginRegistrar &r) { fill<FakeScreenInfo>(r.services().screenInfo); }},
        {QStringLiteral("SharePlugin"), [](PluginRegistrar &r) { fill<FakeShareService>(r.services().share); }},
        {QStringLiteral("PreferencesPlugin"), [](PluginRegistrar &r) { fill<FakePreferencesService>(r.services().preferences); }},
        {QStringLiteral("OrvessaLive2dPlugin"), nullptr},
        {QStringLiteral("UrlLauncherPlugin"), [](PluginRegistrar &r) { fill<FakeUrlLauncher>(r.services().urlLauncher); }},
        {QStringLiteral("KeepAwakePlugin"), [](PluginRegistrar &r) { fill<FakeKeepAwake>(r.services().keepAwake); }},
        {QStringLiteral("WindowManagerPlugin"), [](PluginRegistrar &r) { fill<FakeWindowManager>(r.services().windowManager); }},
    };
}

} // namespace platform_fakes
