/*
 * Declares fakes for the platform service interfaces that tests steer and inspect through public
 * members. Settings such as opensUrls or failOpen choose the outcome, while lists and counters
 * such as opened or requests show what the code under test did. The defaults describe a desktop
 * where everything works, so a test changes only what it wants to fail. File dialogs are the
 * exception: without queued answers they behave as cancelled.
 */
#pragma once

#include "memory_preferences_store.h"
#include "platform_error.h"
#include "services/file_dialogs.h"
#include "services/geolocation.h"
#include "services/keep_awake.h"
#include "services/package_info.h"
#include "services/preferences_service.h"
#include "services/screen_info.h"
#include "services/share_service.h"
#include "services/url_launcher.h"

#include <QList>
#include <QPair>
#include <QUrl>

namespace platform_fakes {

// Answers dialogs from a queue (nothing, as if cancelled, once it runs dry) and keeps the requests.
class FakeFileDialogs final : public platform::FileDialogs
{
public:
    QCoro::Task<std::optional<QString>> openFile(platform::FileDialogOptions options) override;
    QCoro::Task<QStringList> openFiles(platform::FileDialogOptions options) override;
    QCoro::Task<std::optional<QString>> saveFile(platform::FileDialogOptions options) override;
    QCoro::Task<std::optional<QString>> pickFolder(platform::FileDialogOptions options) override;

    // One entry per dialog, used from the front. With {{"a.txt"}, {}} queued, the first dialog
    // returns a.txt, the second is cancelled, and so is each later one.
    QList<QStringList> answers;
    // The requests of all four dialog kinds in call order, including those that found no answer.
    QList<platform::FileDialogOptions> requests;

private:
    QStringList next(platform::FileDialogOptions options);
};

class FakeUrlLauncher final : public platform::UrlLauncher
{
public:
    QCoro::Task<bool> openUrl(QUrl url) override;
    QCoro::Task<bool> openMail(QString address, QString subject) override;
    QList<QUrl> opened;
    // False makes every address fail as a desktop without a browser does (nothing is recorded).
    bool opensUrls = true;
    // Address and subject of every mail opened.
    QList<QPair<QString, QString>> mails;
    // False makes the mail opening fail as a missing mail application does.
    bool opensMail = true;
};

class FakeKeepAwake final : public platform::KeepAwake
{
public:
    QCoro::Task<bool> setEnabled(bool enabled) override;
    bool isEnabled() const override { return enabled; }
    // The last state that was accepted; a test may also set it directly as a starting point.
    bool enabled = false;
    bool available = true;
};

class FakeShareService final : public platform::ShareService
{
public:
    QCoro::Task<platform::ShareResult> share(platform::ShareRequest request) override;
    // Returned by each share call until replaced; unlike the dialog answers it is not used up.
    platform::ShareResult result{platform::ShareStatus::Success, true};
    QList<QString> shared;
};

class FakePackageInfo final : public platform::PackageInfo
{
public:
    QCoro::Task<platform::PackageDetails> details() override;
    platform::PackageDetails package{QStringLiteral("汐珀空间"), QStringLiteral("orvessa_vizid"),
                                     QStringLiteral("1.0.0"), QStringLiteral("1")};
};

class FakeScreenInfo final : public platform::ScreenInfo
{
public:
    QList<platform::ScreenDetails> screens() const override { return all; }
    std::optional<platform::ScreenDetails> screenOf(const QWidget *) const override;
    // screenOf answers with the first entry whatever the widget, so order matters, and an empty
    // list means no screen is found.
    QList<platform::ScreenDetails> all{{QStringLiteral("fake"), {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1, 60, true}};
};

class FakeGeolocation final : public platform::Geolocation
{
public:
    QCoro::Task<bool> isLocationServiceEnabled() override;
    QCoro::Task<platform::LocationPermission> checkPermission() override;
    QCoro::Task<platform::LocationPermission> requestPermission() override;
    QCoro::Task<platform::GeoPosition> currentPosition(std::chrono::milliseconds timeout) override;

    bool serviceEnabled = true;
    // Starts as granted, so a position can be read without asking first. requestPermission
    // overwrites it with answer.
    platform::LocationPermission permission = platform::LocationPermission::WhileInUse;
    // What the user answers when asked.
    platform::LocationPermission answer = platform::LocationPermission::WhileInUse;
    // Without a value currentPosition throws, provided the service and the permission did not
    // already make it throw.
    std::optional<platform::GeoPosition> position = platform::GeoPosition{31.23, 121.47, 25, {}};
    // Counts requestPermission calls only; checkPermission leaves it alone.
    int requests = 0;
};

class FakePreferencesService final : public platform::PreferencesService
{
public:
    QCoro::Task<std::shared_ptr<platform::PreferencesStore>> open() override;
    // Each successful open hands out this same store, so a test can fill it beforehand and read
    // back what was written. Replacing the pointer does not affect holders of the earlier store.
    std::shared_ptr<test_support::MemoryPreferencesStore> store = std::make_shared<test_support::MemoryPreferencesStore>();
    bool failOpen = false;
};

} // namespace platform_fakes
