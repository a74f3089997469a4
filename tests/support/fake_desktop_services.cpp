/*
 * Gives tests scripted answers for dialogs, links, sharing, location and other desktop services
 * without touching the desktop. Tests set public members beforehand, the coroutines read them when
 * called, and the arguments worth checking are kept in lists or counters. No body here awaits
 * anything, so an outcome depends only on the members' values at the time of the call.
 */
#include "fake_desktop_services.h"

namespace platform_fakes {

// Records the request before looking at the queue, so a dialog that ends as cancelled is still
// listed. One answer is used up per dialog, whichever of the four kinds it is.
QStringList FakeFileDialogs::next(platform::FileDialogOptions options)
{
    requests.append(std::move(options));
    return answers.isEmpty() ? QStringList() : answers.takeFirst();
}

QCoro::Task<std::optional<QString>> FakeFileDialogs::openFile(platform::FileDialogOptions options)
{
    const QStringList answer = next(std::move(options));
    // An empty list stands for a cancelled dialog; of several queued names only the first is
    // returned.
    co_return answer.isEmpty() ? std::nullopt : std::optional<QString>(answer.first());
}

QCoro::Task<QStringList> FakeFileDialogs::openFiles(platform::FileDialogOptions options)
{
    co_return next(std::move(options));
}

QCoro::Task<std::optional<QString>> FakeFileDialogs::saveFile(platform::FileDialogOptions options)
{
    const QStringList answer = next(std::move(options));
    co_return answer.isEmpty() ? std::nullopt : std::optional<QString>(answer.first());
}

QCoro::Task<std::optional<QString>> FakeFileDialogs::pickFolder(platform::FileDialogOptions options)
{
    const QStringList answer = next(std::move(options));
    co_return answer.isEmpty() ? std::nullopt : std::optional<QString>(answer.first());
}

QCoro::Task<bool> FakeUrlLauncher::openUrl(QUrl url)
{
    // A refused address leaves no trace in opened, so a test can tell an attempt from a success.
    if (!isOpenable(url) || !opensUrls)
        co_return false;
    opened.append(url);
    co_return true;
}

QCoro::Task<bool> FakeUrlLauncher::openMail(QString address, QString subject)
{
    if (!opensMail || !mailLink(address, subject))
        co_return false;
    mails.append({address, subject});
    co_return true;
}

QCoro::Task<bool> FakeKeepAwake::setEnabled(bool wanted)
{
    // Only switching on can be refused. Switching off succeeds even when unavailable, and a
    // refusal leaves enabled as it was.
    if (wanted && !available)
        co_return false;
    enabled = wanted;
    co_return true;
}

QCoro::Task<platform::ShareResult> FakeShareService::share(platform::ShareRequest request)
{
    shared.append(request.text);
    co_return platform::ShareResult(result); // copied: co_return would move the member out
}

QCoro::Task<platform::PackageDetails> FakePackageInfo::details()
{
    co_return platform::PackageDetails(package); // copied: co_return would move the member out
}

std::optional<platform::ScreenDetails> FakeScreenInfo::screenOf(const QWidget *) const
{
    if (all.isEmpty())
        return std::nullopt;
    return all.first();
}

QCoro::Task<bool> FakeGeolocation::isLocationServiceEnabled()
{
    co_return serviceEnabled;
}

QCoro::Task<platform::LocationPermission> FakeGeolocation::checkPermission()
{
    co_return permission;
}

QCoro::Task<platform::LocationPermission> FakeGeolocation::requestPermission()
{
    ++requests;
    // The answer becomes the current permission, so later checks and position reads see it too.
    permission = answer;
    co_return permission;
}

QCoro::Task<platform::GeoPosition> FakeGeolocation::currentPosition(std::chrono::milliseconds)
{
    // The checks run in the order service, permission, position, so the first obstacle decides the
    // error. The timeout is ignored: a missing position fails at once.
    if (!serviceEnabled)
        throw platform::PlatformError(QStringLiteral("the location service is switched off"));
    if (permission == platform::LocationPermission::Denied || permission == platform::LocationPermission::DeniedForever)
        throw platform::PlatformError(QStringLiteral("access to the location was refused"));
    if (!position)
        throw platform::PlatformError(QStringLiteral("no position arrived in time"));
    co_return *position;
}

QCoro::Task<std::shared_ptr<platform::PreferencesStore>> FakePreferencesService::open()
{
    if (failOpen)
        throw platform::PlatformError(QStringLiteral("preferences unavailable"));
    co_return std::shared_ptr<platform::PreferencesStore>(store); // copied, not moved out
}

} // namespace platform_fakes
