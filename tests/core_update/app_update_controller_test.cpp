/*
 * Drives the update controller through checking, downloading, proving and opening an installer,
 * and through its automatic timing, cancellation and disposal. SetUp builds a controller from
 * default options; a test that needs others changes the result of options() and calls build()
 * again, which replaces the controller but keeps preferences, clock and server, much like a
 * restart of the app. Answers queued with server.respond() go before the default release list. The
 * observed results are the phases recorded at each changed signal, the stored preferences and the
 * number of list requests.
 */
#include "core/update/app_update_controller.h"
#include "fake_clock.h"
#include "memory_preferences_store.h"
#include "platform_error.h"
#include "update_test_fixture.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QTimer>

namespace {

using core::AppUpdateController;
using core::AppUpdatePhase;
using namespace update_test;
using namespace std::chrono_literals;

using Controller = AppUpdateController;

// Takes the version by value: it is kept in the coroutine, where a reference could outlive the
// caller's string.
QCoro::Task<core::InstalledApp::PackageInfo> reportsVersion(QString version)
{
    co_return core::InstalledApp::PackageInfo{version, QStringLiteral("7")};
}

// Reports only long after the controller's limit (and ends before the test does).
QCoro::Task<core::InstalledApp::PackageInfo> neverReports()
{
    co_await core::delay(400ms);
    co_return core::InstalledApp::PackageInfo{};
}

// Moves 200 ms forward every time it is read.
class SteppingClock final : public core::Clock
{
public:
    qint64 microsecondsSinceEpoch() const override { return m_micros += 200'000; }

private:
    // Mutable because the clock is read through a const method. One step of 200 ms is longer than
    // the 100 ms between two progress announcements.
    mutable qint64 m_micros = 1'700'000'000'000'000;
};

class UpdateControllerTest : public UpdateHostTest
{
protected:
    test_support::MemoryPreferencesStore preferences;
    test_support::FakeClock clock;
    QTemporaryDir tools;
    // Read each time package information is asked for, so a test can change it after the
    // controller was built.
    QString installedVersion = QStringLiteral("1.0.0");
    // Both are newer than the installed 1.0.0 and the beta is the newer of the two, so the offered
    // tag shows whether previews were considered.
    ReleaseFixture stable = makeRelease(QStringLiteral("v1.2.3"), 4000);
    ReleaseFixture beta = makeRelease(QStringLiteral("v1.3.0-beta.1"), 4000);
    std::vector<AppUpdatePhase> notified;
    // Declared last and so destroyed first, while the preferences and the clock it was given still
    // exist.
    std::unique_ptr<Controller> controller;

    // Returned by value, so a test can change single fields before build(). The clock pointer and
    // the packageInfo function refer back to the fixture, so the options must not outlive it.
    core::AppUpdateControllerOptions options()
    {
        core::AppUpdateControllerOptions made;
        made.settings = testSettings();
        made.clientFactory = routerFactory();
        made.transportLimits = shortTransportLimits();
        const QString folder = cache.path();
        made.cacheFolder = [folder] { return folder; };
        made.packageInfo = [this] { return reportsVersion(installedVersion); };
        made.installerProgram = writeOpener(tools, 0);
        made.clock = &clock;
        made.firstCheckDelay = 100ms;
        return made;
    }

    void build(core::AppUpdateControllerOptions made)
    {
        notified.clear();
        // The new controller is constructed before the assignment destroys the old one. Signals
        // are connected only afterwards, so notified holds nothing from construction.
        controller = std::make_unique<Controller>(preferences, std::move(made));
        QObject::connect(controller.get(), &Controller::changed, [this] { notified.push_back(controller->phase()); });
    }

    void SetUp() override
    {
        build(options());
        // The default release list, for requests that no queued answer covers.
        const QByteArray list = QByteArray::fromStdString(core::jsonDump(Json::array({stable.json(), beta.json()})));
        // The list is captured by copy because the handler is called long after SetUp has
        // returned.
        server.setHandler([list](const test_support::RecordedRequest &request) {
            if (request.path() == "/releases.json")
                return Response::json(200, list);
            return Response::text(404, "no such file");
        });
    }

    qint64 nowMs() const { return clock.microsecondsSinceEpoch() / 1000; }
    int listReads() const { return hits(QStringLiteral("/releases.json")); }
    // tag() and error() give "-" for nothing, so a test can compare plain strings without first
    // testing an optional.
    QString tag() const { return controller->release() ? controller->release()->tag : QStringLiteral("-"); }
    QString error() const { return controller->errorCode().value_or(QStringLiteral("-")); }
    // Runs the check to its end. An exception from the task comes out of this call, which the test
    // of failing writes relies on.
    void check(bool automatic = false) { test_support::waitFor(controller->check(automatic)); }
    void setPreviews(bool on) { test_support::waitFor(controller->setPreviews(on)); }
    // A check the fake clock started is under way at once; this lets it reach the server.
    void settle() { EXPECT_TRUE(QTest::qWaitFor([&] { return !controller->busy(); }, 5000)); }
};

TEST_F(UpdateControllerTest, ChecksDownloadsProvesAndOpens)
{
    serveFiles(stable, 500, 5);
    // Leaves only v1.2.3 to offer. The switch runs a check of its own, so the phases recorded so
    // far are cleared before the check under test.
    setPreviews(false);
    notified.clear();
    check();
    EXPECT_EQ(notified, std::vector({AppUpdatePhase::Checking, AppUpdatePhase::Available}));
    EXPECT_EQ(tag(), QStringLiteral("v1.2.3"));
    EXPECT_EQ(controller->installed()->version.text(), QStringLiteral("1.0.0"));
    EXPECT_EQ(controller->installed()->buildNumber, QStringLiteral("7"));
    // The fake clock does not move by itself, so the times of the attempt and of the finished
    // check are exactly the current time.
    EXPECT_EQ(preferences.integer(Controller::kAttemptKey), nowMs());
    EXPECT_EQ(preferences.integer(Controller::kCheckedKey), nowMs());
    EXPECT_EQ(preferences.flag(Controller::kLastSuccessKey), true);
    EXPECT_EQ(controller->checkedAt(), QDateTime::fromMSecsSinceEpoch(nowMs()));
    EXPECT_EQ(controller->promptRevision(), 0);

    notified.clear();
    test_support::waitFor(controller->download());
    EXPECT_EQ(controller->phase(), AppUpdatePhase::Ready);
    EXPECT_EQ(controller->file(), updateFolder() + u'/' + stable.installerName());
    EXPECT_EQ(controller->received(), 4000);
    EXPECT_EQ(controller->total(), 4000);
    // The clock stands still: besides the start only the phase changes are announced.
    EXPECT_EQ(notified, std::vector({AppUpdatePhase::Downloading, AppUpdatePhase::Downloading,
                                     AppUpdatePhase::Verifying, AppUpdatePhase::Ready}));

    notified.clear();
    test_support::waitFor(controller->install());
    // The file is proven again right before it is opened, hence Verifying once more although the
    // download had already ended in Ready.
    EXPECT_EQ(notified, std::vector({AppUpdatePhase::Verifying, AppUpdatePhase::Installing, AppUpdatePhase::Opened}));
    // The opener leaves the path it was given in this file, which proves that the downloaded
    // installer was what got opened.
    EXPECT_EQ(readFile(tools.filePath(QStringLiteral("opened.txt"))), controller->file()->toUtf8() + '\n');
    EXPECT_EQ(error(), QStringLiteral("-"));
}

TEST_F(UpdateControllerTest, ProgressIsAnnouncedAtMostEveryHundredMilliseconds)
{
    SteppingClock stepping;
    core::AppUpdateControllerOptions made = options();
    made.clock = &stepping;
    build(made);
    // Previews are on by default here, so the beta is what the check offers and what must be
    // served.
    serveFiles(beta, 500, 40);
    check();
    notified.clear();
    test_support::waitFor(controller->download());
    const auto downloading = std::count(notified.begin(), notified.end(), AppUpdatePhase::Downloading);
    // With the clock moving on, pieces are announced as well (a standing clock gives exactly 2).
    EXPECT_GT(downloading, 2);
    EXPECT_EQ(controller->phase(), AppUpdatePhase::Ready);
}

TEST_F(UpdateControllerTest, PreviewsFollowTheBuildAndTheSwitch)
{
    // Nothing is stored yet, so the default comes from settings.fullVersion: on for the fixture's
    // settings, off for the plain v0.6.40 below.
    EXPECT_TRUE(controller->previews());
    EXPECT_TRUE(controller->automatic());
    check();
    EXPECT_EQ(tag(), QStringLiteral("v1.3.0-beta.1"));

    setPreviews(false);
    EXPECT_EQ(preferences.flag(Controller::kPreviewsKey), false);
    EXPECT_EQ(tag(), QStringLiteral("v1.2.3"));
    // One read for the check and one for the check that switching previews starts.
    EXPECT_EQ(listReads(), 2);

    core::AppUpdateControllerOptions made = options();
    made.settings.fullVersion = QStringLiteral("v0.6.40");
    // The stored false must go first, or it would decide the result below instead of the default.
    test_support::waitFor(preferences.remove(Controller::kPreviewsKey));
    build(made);
    EXPECT_FALSE(controller->previews());
}

TEST_F(UpdateControllerTest, SwitchingPreviewsForgetsTheOfferAndIsRefusedWhileBusy)
{
    serveFiles(beta);
    check();
    test_support::waitFor(controller->download());
    ASSERT_TRUE(controller->file());
    notified.clear();
    // The switch was on already by default; setting it again still drops the offer and its file.
    setPreviews(true);
    // Forgotten first (announced with the old phase), then checked afresh.
    EXPECT_EQ(notified, std::vector({AppUpdatePhase::Ready, AppUpdatePhase::Checking, AppUpdatePhase::Available}));
    EXPECT_FALSE(controller->file());

    // An answer that never comes keeps the check busy until it is cancelled.
    server.respond("GET", "/releases.json", Response::silence());
    auto pending = controller->check();
    EXPECT_TRUE(controller->busy());
    preferences.writes.clear();
    test_support::waitFor(controller->setPreviews(false));
    // A refused switch must not store its value either, or the next start would use a setting the
    // user never saw applied.
    EXPECT_TRUE(preferences.writes.isEmpty());
    EXPECT_EQ(controller->phase(), AppUpdatePhase::Checking);
    controller->cancel();
    test_support::waitFor(std::move(pending));
    // A cancelled check ends in Failed with a code of its own; a cancelled download goes back to
    // the offer instead.
    EXPECT_EQ(controller->phase(), AppUpdatePhase::Failed);
    EXPECT_EQ(error(), QStringLiteral("cancelled"));
}

TEST_F(UpdateControllerTest, ASecondCheckWhileBusyDoesNothing)
{
    // The delayed answer keeps the first check busy while the three calls below come and go.
    server.respond("GET", "/releases.json", Response::json(200, "[]").headDelay(200));
    auto first = controller->check();
    test_support::waitFor(controller->check());
    test_support::waitFor(controller->download());
    test_support::waitFor(controller->install());
    test_support::waitFor(std::move(first));
    // One read shows that the second check was dropped and not queued. The empty list then leaves
    // nothing to offer, so the phase is Idle.
    EXPECT_EQ(listReads(), 1);
    EXPECT_EQ(controller->phase(), AppUpdatePhase::Idle);
}

TEST_F(UpdateControllerTest, FailedChecksKeepTheOffer)
{
    setPreviews(false);
    const struct
    {
        Response list;
        const char *code;
    } cases[] = {
        {Response::text(429, "slow down"), "rateLimit"},
        {Response::text(500, "oops"), "network"},
        {Response::json(200, "{\"not\":\"a list\"}"), "metadata"},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.code);
        // Each row starts with a good check, so there is an offer that the failing check after it
        // could lose.
        serveList(Json::array({stable.json()}));
        check();
        ASSERT_EQ(tag(), QStringLiteral("v1.2.3"));
        server.respond("GET", "/releases.json", row.list);
        check();
        EXPECT_EQ(controller->phase(), AppUpdatePhase::Failed);
        EXPECT_EQ(error(), QString::fromLatin1(row.code));
        EXPECT_EQ(tag(), QStringLiteral("v1.2.3"));
        // This flag selects the shorter pause of an hour before the next automatic check.
        EXPECT_EQ(preferences.flag(Controller::kLastSuccessKey), false);
    }
    // An empty list is a successful answer, so unlike a failure it withdraws the offer.
    serveList(Json::array());
    check();
    EXPECT_EQ(controller->phase(), AppUpdatePhase::Idle);
    EXPECT_EQ(error(), QStringLiteral("-"));
    EXPECT_EQ(tag(), QStringLiteral("-"));
}

TEST_F(UpdateControllerTest, ACheckKeepsTheFileOfTheSameReleaseOnly)
{
    setPreviews(false);
    serveList(Json::array({stable.json()}));
    serveFiles(stable);
    check();
    test_support::waitFor(controller->download());
    check();
    // The same release is found again, so the phase returns to Ready and not to Available, which
    // would ask for a second download.
    EXPECT_EQ(controller->phase(), AppUpdatePhase::Ready);
    EXPECT_TRUE(controller->file());

    const ReleaseFixture newer = makeRelease(QStringLiteral("v1.4.0"));
    serveList(Json::array({stable.json(), newer.json()}));
    check();
    EXPECT_EQ(controller->phase(), AppUpdatePhase::Available);
    EXPECT_EQ(tag(), QStringLiteral("v1.4.0"));
    // The file belonged to v1.2.3 and must not be installed under the offer of v1.4.0.
    EXPECT_FALSE(controller->file());
}

TEST_F(UpdateControllerTest, TheFirstAutomaticCheckRunsOnceAfterTheStartDelay)
{
    controller->start();
    controller->start();
    // The second start must not arm another timer.
    EXPECT_EQ(controller->findChildren<QTimer *>().size(), 1);
    EXPECT_EQ(listReads(), 0);
    // Exactly the firstCheckDelay set in options().
    clock.advanceMilliseconds(100);
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->phase() == AppUpdatePhase::Available; }, 5000));
    EXPECT_EQ(listReads(), 1);
    EXPECT_EQ(controller->promptRevision(), 1);

    // Even with the pause over, a later start arms nothing.
    clock.advanceMilliseconds(Controller::kPauseAfterSuccessMs);
    controller->start();
    clock.advanceMilliseconds(100);
    settle();
    EXPECT_EQ(listReads(), 1);

    // Disposing before the delay stops the timer.
    build(options());
    // The last success is now more than the pause ago, so a check would be due; only the disposal
    // keeps the count at 1.
    controller->start();
    controller->dispose();
    clock.advanceMilliseconds(100);
    settle();
    EXPECT_EQ(listReads(), 1);
}

TEST_F(UpdateControllerTest, AutomaticChecksPauseAnHourAfterAFailureAndADayAfterASuccess)
{
    const qint64 hour = 3600 * 1000;
    const struct
    {
        const char *name;
        std::optional<bool> lastSuccess;
        qint64 attemptAgo;
        bool checks;
    } cases[] = {
        {"failed 59 min 59 s ago", false, hour - 1000, false},
        {"failed an hour ago", false, hour, true},
        {"succeeded 23 h 59 min ago", true, 24 * hour - 60000, false},
        {"succeeded a day ago", true, 24 * hour, true},
        {"unknown outcome 2 h ago", std::nullopt, 2 * hour, false},
        {"unknown outcome a day ago", std::nullopt, 24 * hour, true},
        {"attempt in the future", false, -5 * hour, false},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        build(options());
        test_support::waitFor(preferences.setValue(Controller::kAttemptKey, nowMs() - row.attemptAgo));
        if (row.lastSuccess)
            test_support::waitFor(preferences.setValue(Controller::kLastSuccessKey, *row.lastSuccess));
        else
            test_support::waitFor(preferences.remove(Controller::kLastSuccessKey));
        // The count runs on through the rows, so each row is judged by its own difference.
        const int before = listReads();
        test_support::waitFor(controller->checkAutomatically());
        EXPECT_EQ(listReads() - before, row.checks ? 1 : 0);
    }

    // Nothing stored yet: due at once, unless switched off.
    test_support::waitFor(preferences.remove(Controller::kAttemptKey));
    build(options());
    // Without a stored attempt a check would be due, so only the switch can hold it back here.
    test_support::waitFor(controller->setAutomatic(false));
    const int before = listReads();
    test_support::waitFor(controller->checkAutomatically());
    EXPECT_EQ(listReads(), before);
    EXPECT_EQ(preferences.flag(Controller::kAutomaticKey), false);
}

TEST_F(UpdateControllerTest, AFailedCheckAtTenBlocksAutomaticChecksUntilEleven)
{
    server.respond("GET", "/releases.json", Response::text(503, "down"));
    check();
    EXPECT_EQ(controller->phase(), AppUpdatePhase::Failed);
    // One millisecond short of the hour, so the next call must not read the list; the millisecond
    // added after it completes the hour.
    clock.advanceMilliseconds(3600 * 1000 - 1);
    test_support::waitFor(controller->checkAutomatically());
    EXPECT_EQ(listReads(), 1);
    clock.advanceMilliseconds(1);
    test_support::waitFor(controller->checkAutomatically());
    EXPECT_EQ(listReads(), 2);
    // Manual checks ignore the pause and move the attempt.
    clock.advanceMilliseconds(1000);
    // One second after the last attempt no automatic check would run, but a manual one does, and
    // it restarts the pause.
    check();
    EXPECT_EQ(listReads(), 3);
    EXPECT_EQ(preferences.integer(Controller::kAttemptKey), nowMs());
}

TEST_F(UpdateControllerTest, OnlyAutomaticChecksPromptAndNotForAPostponedRelease)
{
    check();
    EXPECT_EQ(controller->promptRevision(), 0);
    check(true);
    // The release had already been found by the manual check; the automatic one still prompts for
    // it.
    EXPECT_EQ(controller->promptRevision(), 1);

    test_support::waitFor(controller->remindLater());
    EXPECT_EQ(preferences.text(Controller::kDismissedKey), QStringLiteral("v1.3.0-beta.1"));
    // The postponed tag is still the newest offer, so the revision stays.
    check(true);
    EXPECT_EQ(controller->promptRevision(), 1);

    // A newer release prompts again.
    const ReleaseFixture newer = makeRelease(QStringLiteral("v2.0.0"));
    serveList(Json::array({stable.json(), newer.json()}));
    check(true);
    EXPECT_EQ(controller->promptRevision(), 2);

    // With the switch off even an explicit automatic check leaves the revision alone, although
    // v2.0.0 was not postponed.
    test_support::waitFor(preferences.setValue(Controller::kAutomaticKey, false));
    check(true);
    EXPECT_EQ(controller->promptRevision(), 2);
}

TEST_F(UpdateControllerTest, RemindLaterStoresATagWhenThereIsOne)
{
    // There is no offer yet, so no tag is stored, but the change is still announced.
    test_support::waitFor(controller->remindLater());
    EXPECT_FALSE(preferences.contains(Controller::kDismissedKey));
    EXPECT_EQ(notified.size(), 1u);
    // A tag given by the caller is stored even though no release was offered.
    test_support::waitFor(controller->remindLater(QStringLiteral("v9.9.9")));
    EXPECT_EQ(preferences.text(Controller::kDismissedKey), QStringLiteral("v9.9.9"));
    EXPECT_EQ(notified.size(), 2u);
}

TEST_F(UpdateControllerTest, SwitchingAutomaticChecksOnChecksWhenDue)
{
    test_support::waitFor(controller->setAutomatic(false));
    EXPECT_EQ(listReads(), 0);
    EXPECT_EQ(notified.size(), 1u);
    test_support::waitFor(controller->setAutomatic(true));
    // Waits for the phase itself, so the test does not depend on the switch's own task lasting
    // until the check is over.
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller->phase() == AppUpdatePhase::Available; }, 5000));
    EXPECT_EQ(listReads(), 1);
    EXPECT_EQ(preferences.flag(Controller::kAutomaticKey), true);
}

TEST_F(UpdateControllerTest, CancellingADownloadReturnsToTheOffer)
{
    serveFiles(stable, 500, 100);
    setPreviews(false);
    // Needs no check() first: switching previews off has already found v1.2.3.
    auto download = controller->download();
    // Makes sure the cancel hits a running transfer and not one that has yet to begin.
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->received() > 0; }, 5000));
    controller->cancel();
    test_support::waitFor(std::move(download));
    EXPECT_EQ(controller->phase(), AppUpdatePhase::Available);
    EXPECT_EQ(error(), QStringLiteral("-"));
    EXPECT_FALSE(controller->file());
    // The partly written file must go as well.
    EXPECT_FALSE(QFileInfo::exists(updateFolder() + u'/' + stable.installerName() + QStringLiteral(".part")));
}

TEST_F(UpdateControllerTest, ATimedOutDownloadFailsWithNetwork)
{
    core::AppUpdateControllerOptions made = options();
    // Shorter than the paced answer takes, so the limit runs out in mid-transfer. Unlike a cancel
    // this ends in Failed, but the offer is kept.
    made.serviceLimits.download = 300ms;
    build(made);
    serveFiles(stable, 500, 100);
    setPreviews(false);
    test_support::waitFor(controller->download());
    EXPECT_EQ(controller->phase(), AppUpdatePhase::Failed);
    EXPECT_EQ(error(), QStringLiteral("network"));
    EXPECT_EQ(tag(), QStringLiteral("v1.2.3"));
}

TEST_F(UpdateControllerTest, InstallFailuresForgetOnlyAnUnprovenFile)
{
    serveFiles(stable);
    setPreviews(false);
    test_support::waitFor(controller->download());
    const QString file = *controller->file();

    core::AppUpdateControllerOptions made = options();
    made.installerProgram = writeOpener(tools, 1);
    build(made);
    // The new controller starts without an offer. The stored preview setting still applies, so it
    // finds the stable release again.
    check();
    test_support::waitFor(controller->download());
    test_support::waitFor(controller->install());
    EXPECT_EQ(controller->phase(), AppUpdatePhase::Failed);
    EXPECT_EQ(error(), QStringLiteral("installer"));
    // Opening failed but the file was proven, so it is kept for another attempt, under the same
    // path as in the first download.
    EXPECT_EQ(controller->file(), file);

    // One byte replaced by one byte: the size stays right, so only the digest can give the change
    // away.
    writeFile(file, QByteArray(stable.installer).replace(0, 1, "#"));
    test_support::waitFor(controller->install());
    EXPECT_EQ(controller->phase(), AppUpdatePhase::Failed);
    EXPECT_EQ(error(), QStringLiteral("integrity"));
    EXPECT_FALSE(controller->file());
    // Nothing to open any more.
    test_support::waitFor(controller->install());
    EXPECT_EQ(controller->phase(), AppUpdatePhase::Failed);
}

TEST_F(UpdateControllerTest, AnInstalledVersionThatCannotBeReadFailsTheCheck)
{
    installedVersion = QStringLiteral("unknown");
    check();
    EXPECT_EQ(error(), QStringLiteral("metadata"));
    // The installed version is read first; without it there is nothing to compare a list with, so
    // none is requested.
    EXPECT_EQ(listReads(), 0);

    core::AppUpdateControllerOptions made = options();
    made.packageInfo = [] { return neverReports(); };
    // Half of the 400 ms that neverReports() takes.
    made.installedLoadLimit = 200ms;
    build(made);
    check();
    EXPECT_EQ(error(), QStringLiteral("network"));
    // Outlasts the report still running in the background, so it ends before the fixture is gone.
    test_support::waitFor(core::delay(500ms));
}

TEST_F(UpdateControllerTest, AFailedWriteOfTheOutcomeReachesTheCaller)
{
    preferences.failWrites = true;
    EXPECT_THROW(check(), platform::PlatformError);
    EXPECT_EQ(controller->phase(), AppUpdatePhase::Failed);
    EXPECT_EQ(error(), QStringLiteral("network"));
    EXPECT_EQ(notified.back(), AppUpdatePhase::Failed);
    // No request was made, so a write comes before it and its failure stops the check. The error
    // both sets the phase and reaches the caller.
    EXPECT_EQ(listReads(), 0);
}

TEST_F(UpdateControllerTest, DisposedControllersChangeNothing)
{
    server.respond("GET", "/releases.json", Response::silence());
    auto pending = controller->check();
    EXPECT_EQ(controller->phase(), AppUpdatePhase::Checking);
    // Waits until the request is out, so the disposal meets a check in mid-flight.
    ASSERT_TRUE(server.waitForRequests(1));
    notified.clear();
    controller->dispose();
    test_support::waitFor(std::move(pending));
    EXPECT_TRUE(notified.empty());
    // The phase stays as it was at disposal; the ended request may neither change nor announce it.
    EXPECT_EQ(controller->phase(), AppUpdatePhase::Checking);
    test_support::waitFor(controller->check());
    EXPECT_EQ(listReads(), 1);

    // Destroyed in the middle of a download: the transfer stops and nothing is touched.
    build(options());
    serveList(Json::array({stable.json()}));
    serveFiles(stable, 500, 100);
    setPreviews(false);
    auto download = controller->download();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->received() > 0; }, 5000));
    // The test still holds the download's task, which must run to its end without using the
    // destroyed controller.
    controller.reset();
    test_support::waitFor(std::move(download));
    EXPECT_FALSE(QFileInfo::exists(updateFolder() + u'/' + stable.installerName()));
}

} // namespace
