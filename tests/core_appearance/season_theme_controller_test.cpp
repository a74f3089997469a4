/*
 * Drives the season theme by a fake clock and a fake store, so midnight, a failed write or a slow
 * read can be staged without waiting for real hours. The first tests cover free functions of a
 * date and the picture paths; the rest run a SeasonThemeController through selecting, restoring,
 * refreshing and disposing. The fixture shares its clock and store with the controllers it makes,
 * which lets a test change them after construction. Its clock starts one minute before March in
 * Shanghai, so a single step of 60 seconds turns an automatic season from winter to spring.
 */
#include "core/appearance/season_theme_controller.h"
#include "core/appearance/window_lifecycle.h"
#include "fake_clock.h"
#include "fake_drafts.h"
#include "printers.h"
#include "wait_for.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QSignalSpy>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

using appearance_test::FakeDrafts;
using core::SeasonThemeController;
using core::SiteSeason;

namespace {

// A named zone keeps the results the same whatever zone the machine is set to.
const QTimeZone kShanghai(QByteArrayLiteral("Asia/Shanghai"));

// Reads the date and time as wall time in the zone. QDateTime counts milliseconds and FakeClock
// takes microseconds, hence the factor of 1000.
qint64 microsAt(QDate date, QTime time, const QTimeZone &zone = kShanghai)
{
    return QDateTime(date, time, zone).toMSecsSinceEpoch() * 1000;
}

// Messages logged while alive, so a test can tell a quiet read from a reported one.
class LoggedMessages
{
public:
    // The handler is installed while m_previous is being set, before s_current points here; a
    // message arriving in between is dropped by the null check in handle().
    LoggedMessages() : m_previous(qInstallMessageHandler(&LoggedMessages::handle)) { s_current = this; }
    ~LoggedMessages()
    {
        // Putting the previous handler back first means that no new message is sent here once
        // s_current is cleared.
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    QStringList messages;

private:
    // Qt takes a plain function, so the object is reached through s_current. Messages of whatever
    // type are kept as bare text and not passed on to the previous handler.
    static void handle(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        if (s_current)
            s_current->messages.append(message);
    }
    // Holds one object, so two LoggedMessages must not be alive at once: the second would take
    // over the messages, and its end would clear the pointer for both.
    static inline LoggedMessages *s_current = nullptr;
    QtMessageHandler m_previous;
};

QDateTime local(int year, int month, int day, int hour, int minute)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), kShanghai);
}

class SeasonThemeControllerTest : public ::testing::Test
{
protected:
    // Without a lifecycle the controller has no window to follow and runs its timer straight away;
    // with one, the timer depends on the window being in the foreground.
    std::unique_ptr<SeasonThemeController> make(const QTimeZone &zone = kShanghai,
                                                core::WindowLifecycle *lifecycle = nullptr)
    {
        return std::make_unique<SeasonThemeController>(drafts, lifecycle, clock, zone);
    }

    // The timer is found by its object name among the controller's children, so renaming it there
    // makes this return null.
    static QTimer *midnightTimer(SeasonThemeController &controller)
    {
        return controller.findChild<QTimer *>(QStringLiteral("midnightTimer"));
    }

    // Kept here as well as in the controller, so a test can read the recorded writes or make reads
    // wait and writes fail.
    std::shared_ptr<FakeDrafts> drafts = std::make_shared<FakeDrafts>();
    // 23:59 on the last day of February: 60 seconds to midnight, and the next day belongs to
    // another season.
    test_support::FakeClock clock{microsAt(QDate(2025, 2, 28), QTime(23, 59))};
};

TEST(CalendarSeasonTest, FollowsTheMonthAndTheHemisphere)
{
    // Index 0 is January. Winter spans the turn of the year, so December stands at the end, away
    // from January and February. The southern table is this one moved by six months.
    const SiteSeason north[] = {SiteSeason::Winter, SiteSeason::Winter, SiteSeason::Spring, SiteSeason::Spring,
                                SiteSeason::Spring, SiteSeason::Summer, SiteSeason::Summer, SiteSeason::Summer,
                                SiteSeason::Autumn, SiteSeason::Autumn, SiteSeason::Autumn, SiteSeason::Winter};
    const SiteSeason south[] = {SiteSeason::Summer, SiteSeason::Summer, SiteSeason::Autumn, SiteSeason::Autumn,
                                SiteSeason::Autumn, SiteSeason::Winter, SiteSeason::Winter, SiteSeason::Winter,
                                SiteSeason::Spring, SiteSeason::Spring, SiteSeason::Spring, SiteSeason::Summer};
    for (int month = 1; month <= 12; ++month) {
        EXPECT_EQ(core::calendarSeason(local(2025, month, 15, 12, 0), false), north[month - 1]) << month;
        EXPECT_EQ(core::calendarSeason(local(2025, month, 15, 12, 0), true), south[month - 1]) << month;
    }
}

TEST(RoomLightingTest, DaytimeRunsFromSixToEighteen)
{
    // delayMinutes counts to the next switch between day and night. At 23:30 that is 30 minutes to
    // midnight plus 360 to six o'clock, 390 in all. Six o'clock itself is already day and eighteen
    // already night, and from either one the next switch is a full 720 minutes away.
    struct Case
    {
        int hour, minute;
        bool daytime;
        qint64 delayMinutes;
    };
    for (const Case &c : {Case{5, 59, false, 1}, Case{0, 0, false, 360}, Case{6, 0, true, 720}, Case{17, 59, true, 1},
                          Case{18, 0, false, 720}, Case{23, 30, false, 390}}) {
        const QDateTime at = local(2025, 5, 10, c.hour, c.minute);
        EXPECT_EQ(core::roomDaytime(at), c.daytime) << c.hour << ":" << c.minute;
        EXPECT_EQ(core::nextRoomLightingDelay(at), std::chrono::minutes(c.delayMinutes)) << c.hour << ":" << c.minute;
    }
}

TEST(SeasonalArtTest, NamesThePicturesOfEachUse)
{
    // The folders and file names follow no single pattern: autumn is at v2 while winter is at v1,
    // spring takes several pictures from the sakura folder, and the summer article picture has a
    // name of its own. Paths cannot be composed from the season name alone.
    EXPECT_EQ(core::SeasonalArt(SiteSeason::Autumn).hero(), QStringLiteral("assets/images/seasons/autumn-v2/hero-scene.webp"));
    EXPECT_EQ(core::SeasonalArt(SiteSeason::Winter).gallery(),
              QStringLiteral("assets/images/seasons/winter-v1/background-light.webp"));
    EXPECT_EQ(core::SeasonalArt(SiteSeason::Spring).room(false),
              QStringLiteral("assets/images/room/lakeside-v1/spring-night.webp"));
    EXPECT_EQ(core::SeasonalArt(SiteSeason::Spring).background(true), QStringLiteral("assets/images/sakura/moonlit-shrine.webp"));
    EXPECT_EQ(core::SeasonalArt(SiteSeason::Spring).background(false), QStringLiteral("assets/images/sakura/moonwhite-lake.webp"));
    EXPECT_EQ(core::SeasonalArt(SiteSeason::Summer).article(), QStringLiteral("assets/images/seasons/summer-v1/sparkler-cover.webp"));
    EXPECT_EQ(core::SeasonalArt(SiteSeason::Winter).article(), QStringLiteral("assets/images/seasons/winter-v1/article-cover.webp"));
    EXPECT_EQ(core::SeasonalArt(SiteSeason::Summer).pixel(), QStringLiteral("assets/images/seasons/summer-v1/pixel-workshop.webp"));
    EXPECT_EQ(core::SeasonalArt(SiteSeason::Spring).pixel(), QStringLiteral("assets/images/sakura/sakura-station.webp"));
}

TEST(SeasonalArtTest, TheProjectShipsEveryPictureAsReadableWebp)
{
    // The paths begin with "assets/", so they are joined to the parent of the folder named by the
    // variable: for a value ending in "/assets", dir() gives the folder above it.
    const QDir projectRoot = QFileInfo(qEnvironmentVariable("ORVESSA_ASSET_ROOT")).dir();
    const QStringList paths = core::SeasonalArt::allPaths();
    EXPECT_EQ(paths.size(), 28);
    for (const QString &path : paths) {
        // format() shows that Qt recognises the file as WebP, which takes Qt's WebP plugin; read()
        // then decodes the picture, so a file with a good header but damaged content fails too.
        QImageReader reader(projectRoot.filePath(path));
        EXPECT_EQ(reader.format(), QByteArrayLiteral("webp")) << path.toStdString();
        EXPECT_FALSE(reader.read().isNull()) << path.toStdString() << ": " << reader.errorString().toStdString();
    }
}

TEST_F(SeasonThemeControllerTest, MidnightTimerMovesAnAutomaticSeasonOnOnce)
{
    auto controller = make();
    // Automatic mode has to be chosen first. A controller with nothing stored is in fixed spring
    // mode, where passing midnight would change nothing.
    EXPECT_TRUE(test_support::waitFor(controller->select(QStringLiteral("auto"), false)));
    EXPECT_EQ(controller->season(), SiteSeason::Winter);
    QTimer *timer = midnightTimer(*controller);
    ASSERT_TRUE(timer && timer->isActive());
    EXPECT_EQ(timer->interval(), 60'000);

    QSignalSpy changes(controller.get(), &SeasonThemeController::changed);
    // The clock moves before the timer fires, because the season is worked out from the clock and
    // not from the timeout itself.
    clock.advanceMilliseconds(60'000);
    // start(0) also overwrites the interval, so the 24 hours checked at the end prove that the
    // timeout armed the timer anew.
    timer->start(0); // fire now rather than in real time
    ASSERT_TRUE(changes.wait(2000));
    EXPECT_EQ(controller->season(), SiteSeason::Spring);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 24 * 60 * 60 * 1000);
}

TEST_F(SeasonThemeControllerTest, MidnightTimerIsClampedToOneSecondAndOneDay)
{
    // Only 400 ms are left until midnight; the wait is raised to 1000 ms.
    clock.setMicroseconds(microsAt(QDate(2025, 3, 1), QTime(23, 59, 59, 600)));
    auto late = make();
    EXPECT_EQ(midnightTimer(*late)->interval(), 1000);

    // The day the clocks go back in Berlin lasts 25 hours.
    const QTimeZone berlin(QByteArrayLiteral("Europe/Berlin"));
    // Midnight to midnight is 90,000,000 ms here, cut to 86,400,000. The timer then fires an hour
    // before midnight and has to be armed again from there.
    clock.setMicroseconds(microsAt(QDate(2024, 10, 27), QTime(0, 0), berlin));
    auto longDay = make(berlin);
    EXPECT_EQ(midnightTimer(*longDay)->interval(), 24 * 60 * 60 * 1000);
}

TEST_F(SeasonThemeControllerTest, NoTimerInTheBackgroundAndARefreshOnReturn)
{
    core::WindowLifecycle lifecycle;
    QWindow window;
    lifecycle.watch(&window);
    // A window not yet shown is not in the foreground. This must hold before the controller is
    // made, or the timer check below would prove nothing.
    ASSERT_EQ(lifecycle.foreground(), false);
    auto controller = make(kShanghai, &lifecycle);
    EXPECT_TRUE(test_support::waitFor(controller->select(QStringLiteral("auto"))));
    EXPECT_EQ(controller->season(), SiteSeason::Winter);
    EXPECT_FALSE(midnightTimer(*controller)->isActive());

    // Midnight passes while the window is hidden; showing it brings the new season.
    clock.advanceMilliseconds(120'000);
    // The clock now stands at 00:01 on 1 March. The spy starts after the selection, so it counts
    // just the change caused by showing the window.
    QSignalSpy changes(controller.get(), &SeasonThemeController::changed);
    window.show();
    // No event loop is run by the test between show() and these checks: the lifecycle's change
    // must reach the controller directly.
    EXPECT_EQ(lifecycle.foreground(), true);
    EXPECT_EQ(controller->season(), SiteSeason::Spring);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_TRUE(midnightTimer(*controller)->isActive());

    window.showMinimized();
    EXPECT_EQ(lifecycle.foreground(), false);
    // A refresh in the background (the window's metrics changed) arms nothing.
    window.resize(300, 200);
    // refresh() may work out the season again, but arming the timer still depends on the
    // foreground.
    controller->refresh();
    EXPECT_FALSE(midnightTimer(*controller)->isActive());
}

TEST_F(SeasonThemeControllerTest, RestoreReadsModeAndHemisphereLeniently)
{
    struct Case
    {
        const char *stored;
        const char *mode;
        bool southern;
        int notifications;
        // A damaged value is worth a log line; nothing stored yet is not.
        bool reported;
    };
    // Mode and hemisphere are judged apart: an unknown mode falls back to spring while "south"
    // beside it is kept, and "South" is not accepted because case counts. A missing version does
    // no harm. Valid JSON that is not an object changes nothing and is not logged as damaged; null
    // means that the key is absent, unlike an empty value.
    const Case cases[] = {
        {R"({"version": 1, "mode": "nope", "hemisphere": "south"})", "spring", true, 1, false},
        {R"({"version": 1, "mode": "autumn", "hemisphere": "north"})", "autumn", false, 1, false},
        {R"({"mode": "auto", "hemisphere": "South"})", "auto", false, 1, false},
        {"not json", "spring", false, 0, true},
        {"[1, 2]", "spring", false, 0, false},
        {"", "spring", false, 0, false},
        {nullptr, "spring", false, 0, false},
    };
    for (const Case &c : cases) {
        // A new store and controller for each row, so a mode restored by one row cannot pass for
        // the default in the next.
        auto store = std::make_shared<FakeDrafts>();
        if (c.stored)
            store->values.insert(QStringLiteral("orvessa_season_theme_v1"), QString::fromUtf8(c.stored));
        const char *label = c.stored ? c.stored : "(absent)";
        SeasonThemeController controller(store, nullptr, clock, kShanghai);
        QSignalSpy changes(&controller, &SeasonThemeController::changed);
        // Made after the controller, so messages from its construction are not taken for messages
        // from the restore.
        LoggedMessages log;
        test_support::waitFor(controller.restore());
        EXPECT_EQ(controller.mode(), QString::fromUtf8(c.mode)) << label;
        EXPECT_EQ(controller.southern(), c.southern) << label;
        EXPECT_EQ(changes.count(), c.notifications) << label;
        // Looks for one phrase among the messages, so unrelated log lines do not turn a quiet row
        // into a reported one.
        EXPECT_EQ(!log.messages.filter(QStringLiteral("not JSON")).isEmpty(), c.reported)
            << label << log.messages.join(u'|').toStdString();
    }
}

TEST_F(SeasonThemeControllerTest, SelectStoresTheChoiceAndKeepsTheHemisphereWhenNotGiven)
{
    auto controller = make();
    QSignalSpy changes(controller.get(), &SeasonThemeController::changed);
    // Mode names are matched by case. A refused name gives false, sends no notification and, as
    // the list of writes below shows, stores nothing.
    EXPECT_FALSE(test_support::waitFor(controller->select(QStringLiteral("Auto"))));
    EXPECT_EQ(changes.count(), 0);
    EXPECT_TRUE(test_support::waitFor(controller->select(QStringLiteral("winter"), true)));
    // Leaving out the hemisphere keeps the southern one chosen just before, and the full record is
    // written again with it.
    EXPECT_TRUE(test_support::waitFor(controller->select(QStringLiteral("auto"))));
    EXPECT_TRUE(controller->southern());
    // February in the south is summer.
    EXPECT_EQ(controller->season(), SiteSeason::Summer);
    // Compares the exact stored text, so the order of the keys and the lack of spaces are part of
    // what is fixed here.
    EXPECT_EQ(drafts->writes,
              (QStringList{QStringLiteral(R"(orvessa_season_theme_v1={"version":1,"mode":"winter","hemisphere":"south"})"),
                           QStringLiteral(R"(orvessa_season_theme_v1={"version":1,"mode":"auto","hemisphere":"south"})")}));
    EXPECT_EQ(changes.count(), 2);

    drafts->failWrites = true;
    // The result tells whether the choice was stored. The season changes even so: the choice holds
    // in memory when the write fails.
    EXPECT_FALSE(test_support::waitFor(controller->select(QStringLiteral("autumn"), false)));
    EXPECT_EQ(controller->season(), SiteSeason::Autumn);
}

TEST_F(SeasonThemeControllerTest, ASelectionDuringTheRestoreWins)
{
    drafts->values.insert(QStringLiteral("orvessa_season_theme_v1"),
                          QStringLiteral(R"({"version":1,"mode":"summer","hemisphere":"south"})"));
    // Holds the read open, so that the selection falls between the start of the restore and the
    // arrival of the stored value.
    drafts->holdReads = true;
    auto controller = make();
    // A QCoro task starts running when called, so the read is already pending here; the task is
    // kept to be awaited after the release.
    QCoro::Task<void> restoring = controller->restore();
    EXPECT_TRUE(test_support::waitFor(controller->select(QStringLiteral("winter"))));
    drafts->releaseReads();
    test_support::waitFor(std::move(restoring));
    EXPECT_EQ(controller->mode(), QStringLiteral("winter"));
    // The stored record says south. It is dropped as a whole, not merged with the newer choice, so
    // the hemisphere stays north.
    EXPECT_FALSE(controller->southern());
}

TEST_F(SeasonThemeControllerTest, DisposeStopsTheTimerAndLaterChanges)
{
    auto controller = make();
    // The timer object is still there afterwards, merely stopped. The steps below try the two
    // calls that could arm it again: a selection, which is refused, and a refresh, which does
    // nothing to it.
    controller->dispose();
    EXPECT_FALSE(midnightTimer(*controller)->isActive());
    EXPECT_FALSE(test_support::waitFor(controller->select(QStringLiteral("summer"))));
    controller->refresh();
    EXPECT_FALSE(midnightTimer(*controller)->isActive());
}

} // namespace
