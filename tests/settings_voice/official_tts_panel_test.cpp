/*
 * Tests the panel that shows whether the official voice service is online, against a fake site
 * with scripted answers. The fixture installs an application context with a window lifecycle on a
 * host widget and creates the panel beneath it. The tests read the panel's labels and count the
 * status requests that reached the site. They cover silent and malformed answers, overlapping
 * checks, a change of engine or activation, the conditions for automatic refreshes, and an answer
 * that arrives after the site address has changed.
 */
#include "core/app_context.h"
#include "core/appearance/window_lifecycle.h"
#include "settings/voice/official_tts_panel.h"
#include "voice_test_fixture.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QWindow>

using namespace voice_test;
using settings::OfficialTtsPanel;
using test_support::ScriptedResponse;

namespace {

// The first value is the time between automatic refreshes, the second the limit for one request:
// here 80 ms and 150 ms.
constexpr settings::OfficialTtsTimings kQuick{std::chrono::milliseconds(80), std::chrono::milliseconds(150)};
// For counting requests: no automatic refresh comes between them, and a slow machine's answer counts.
constexpr settings::OfficialTtsTimings kUntimed{std::chrono::minutes(10), std::chrono::seconds(8)};

class OfficialTtsPanelTest : public ::testing::Test
{
protected:
    OfficialTtsPanelTest()
    {
        startRoom(room, Session::Verified);
        core::AppContext::install(&host, &context);
        context.lifecycle = &lifecycle;
    }

    // Takes the context off the host before either of the two members is destroyed.
    ~OfficialTtsPanelTest() override { core::AppContext::install(&host, nullptr); }

    OfficialTtsPanel &make(const QString &engine = {}, bool active = true, settings::OfficialTtsTimings timings = kQuick)
    {
        // The host owns the panel as its parent, and `panel` only points to it. A second call in
        // one test leaves the earlier panel alive unless the test deletes it.
        panel = new OfficialTtsPanel(room.controller->session(), engine, active, timings, &host);
        host.show();
        return *panel;
    }

    QList<test_support::RecordedRequest> statusRequests() const
    {
        return room.site.requests("/api/tts/official/status");
    }

    QString shown(const char *name) const { return panel->findChild<QLabel *>(QString::fromLatin1(name))->text(); }
    QPushButton *button(const char *name) const { return panel->findChild<QPushButton *>(QString::fromLatin1(name)); }

    // Works straight after make() because a new panel begins its first check at once; if nothing
    // is loading it returns immediately.
    bool settled() { return QTest::qWaitFor([&] { return !panel->state().isLoading(); }, 3000); }

    room_send_test::Room room;
    core::AppContext context;
    core::WindowLifecycle lifecycle;
    // Declared after the room, the context and the lifecycle, so it is destroyed before them and
    // takes its child panel along.
    QWidget host;
    OfficialTtsPanel *panel = nullptr;
};

TEST_F(OfficialTtsPanelTest, ASilentSiteCountsAsOfflineAndTheOwnerIsTold)
{
    // The site never answers, so only the 150 ms request limit can end this check.
    room.site.http().respondOnly("GET", "/api/tts/official/status", ScriptedResponse::silence());
    make();
    QSignalSpy delivered(panel, &OfficialTtsPanel::statusDelivered);
    // No event loop has run since the panel was made, so the labels still show the check in
    // progress.
    EXPECT_EQ(shown("official-tts-state"), QStringLiteral("检测中"));
    EXPECT_EQ(shown("official-tts-title"), QStringLiteral("官方直供 · 绮沙罗语音"));
    ASSERT_TRUE(delivered.wait(3000));
    EXPECT_EQ(delivered.constFirst().constFirst().value<Json>(), (Json{{"online", false}, {"reason", "offline"}}));
    EXPECT_EQ(shown("official-tts-state"), QStringLiteral("算力离线"));
}

TEST_F(OfficialTtsPanelTest, DetailsShowThePriceAndTheAvailability)
{
    // A price is given in atoms, with 1000000000 to one yuan: 120000000 atoms show as ¥0.12. A
    // status that is no object counts as offline and shows the price ¥0.05.
    const struct
    {
        Json status;
        const char *price;
        const char *state;
    } cases[] = {
        {officialStatus(true), "¥0.05 / 条", "算力在线"},
        {officialStatus(false, Json{{"priceAtoms", 120000000}}), "¥0.12 / 条", "算力离线"},
        {Json("not an object"), "¥0.05 / 条", "算力离线"},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.status.dump());
        answerStatus(room.site, row.status);
        make();
        ASSERT_TRUE(settled());
        button("official-tts-details")->click();
        EXPECT_TRUE(shown("official-tts-price").startsWith(QString::fromUtf8(row.price)));
        EXPECT_EQ(shown("official-tts-state"), QString::fromUtf8(row.state));
        EXPECT_EQ(shown("official-tts-availability"), std::string_view(row.state) == "算力在线"
                                                          ? QStringLiteral("可选用官方直供；离线时暂停新合成，恢复后可继续使用。")
                                                          : QStringLiteral("官方算力暂不可用，也可以使用自己配置的语音服务。"));
        // Frees the panel before the next row, so that an old one does not go on refreshing
        // beneath the host.
        delete panel;
    }
}

TEST_F(OfficialTtsPanelTest, ARecheckRunsOnceAtATime)
{
    answerStatus(room.site, officialStatus(true));
    // Created inactive, so no automatic refresh adds to the count; the first check is made all the
    // same.
    make(QString(), false);
    ASSERT_TRUE(settled());
    button("official-tts-details")->click();
    // The delay of 100 ms leaves time to look at the busy button, yet stays below the 150 ms
    // request limit.
    room.site.http().respondOnly("GET", "/api/tts/official/status", FakeSite::ok(officialStatus(false)).headDelay(100));
    QPushButton *check = button("official-tts-check");
    EXPECT_EQ(check->text(), QStringLiteral("检测算力"));
    check->click();
    EXPECT_EQ(check->text(), QStringLiteral("正在检测…"));
    EXPECT_FALSE(check->isEnabled());
    // A click on a disabled button does nothing, so refresh() is also called directly to show that
    // a second check is turned away while one is running.
    check->click();
    panel->state().refresh();
    ASSERT_TRUE(settled());
    EXPECT_EQ(statusRequests().size(), 2) << "the start and one re-check";
    EXPECT_EQ(check->text(), QStringLiteral("检测算力"));
    EXPECT_EQ(shown("official-tts-state"), QStringLiteral("算力离线"));
}

TEST_F(OfficialTtsPanelTest, AnotherEngineOrAFreshActivationStartsAgain)
{
    answerStatus(room.site, officialStatus(true));
    make(QString(), true, kUntimed);
    ASSERT_TRUE(settled());
    EXPECT_EQ(statusRequests().constLast().target, QByteArray("/api/tts/official/status"));

    room.site.http().respondOnly("GET", "/api/tts/official/status", FakeSite::ok(officialStatus(true)).headDelay(100));
    panel->configure(QStringLiteral("fish-audio"), true);
    EXPECT_EQ(shown("official-tts-title"), QStringLiteral("官方 Fish Audio"));
    EXPECT_EQ(shown("official-tts-state"), QStringLiteral("检测中"));
    // Waits for one more request than the site has seen so far, not for its answer, so the target
    // can be checked while the panel is still loading.
    ASSERT_TRUE(room.site.http().waitForRequests(int(room.site.http().requests().size()) + 1, 1000));
    EXPECT_EQ(statusRequests().constLast().target, QByteArray("/api/tts/official/status?engine=fish-audio"));
    ASSERT_TRUE(settled());

    // Leaving the section changes nothing; coming back asks at once.
    const qsizetype before = statusRequests().size();
    panel->configure(QStringLiteral("fish-audio"), false);
    EXPECT_EQ(shown("official-tts-state"), QStringLiteral("算力在线"));
    panel->configure(QStringLiteral("fish-audio"), true);
    EXPECT_EQ(shown("official-tts-state"), QStringLiteral("检测中"));
    EXPECT_TRUE(panel->state().isLoading());
    ASSERT_TRUE(settled());
    // Exactly one more request: going inactive sent none, and coming back sent one.
    EXPECT_EQ(statusRequests().size(), before + 1);
}

TEST_F(OfficialTtsPanelTest, TheTimerAsksOnlyWhileActiveInFrontAndOnTheCurrentPage)
{
    answerStatus(room.site, officialStatus(true));
    // A separate window is watched, not the host, so being in front and being on the current page
    // can be changed independently.
    QWindow window;
    window.show();
    lifecycle.watch(&window);
    auto *stack = new QStackedWidget(&host);
    auto *page = new QWidget;
    stack->addWidget(page);
    auto *cover = new QWidget;
    stack->addWidget(cover);
    // The first widget added to a stacked widget becomes its current one, so the panel starts out
    // on the visible page.
    panel = new OfficialTtsPanel(room.controller->session(), QString(), false, kQuick, page);
    host.show();
    auto countOver = [&](int ms) {
        // Lets a running check finish before the count is taken, so that only requests begun
        // during the wait are counted.
        EXPECT_TRUE(settled());
        const qsizetype before = statusRequests().size();
        QTest::qWait(ms);
        return statusRequests().size() - before;
    };
    EXPECT_EQ(countOver(300), 0) << "inactive: the first check only";

    panel->configure(QString(), true);
    // An interval of 80 ms would allow about twelve requests in 1000 ms; asking for only two
    // leaves room for a slow machine.
    EXPECT_GE(countOver(1000), 2) << "active, in front, current";

    window.hide();
    ASSERT_EQ(lifecycle.foreground(), std::optional<bool>(false));
    EXPECT_EQ(countOver(300), 0) << "in the background";

    window.show();
    // The window is in front again, so the covering page is the only thing left to hold the
    // refreshes back.
    stack->setCurrentWidget(cover);
    EXPECT_EQ(countOver(300), 0) << "covered by another page";
}

TEST_F(OfficialTtsPanelTest, ComingBackToTheFrontAsksAtOnce)
{
    answerStatus(room.site, officialStatus(true));
    QWindow window;
    lifecycle.watch(&window);
    // With a minute between refreshes, a second request within three seconds can only come from
    // the window's return to the front.
    panel = new OfficialTtsPanel(room.controller->session(), QString(), true, {std::chrono::minutes(1), kQuick.requestLimit}, &host);
    host.show();
    ASSERT_TRUE(settled());
    ASSERT_EQ(statusRequests().size(), 1);
    window.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return statusRequests().size() == 2; }, 3000));
}

TEST_F(OfficialTtsPanelTest, AnAnswerForAnotherSiteIsDropped)
{
    room.site.http().respondOnly("GET", "/api/tts/official/status", FakeSite::ok(officialStatus(true)).headDelay(200));
    make();
    QSignalSpy delivered(panel, &OfficialTtsPanel::statusDelivered);
    core::RoomSettings moved = room.controller->settings();
    moved.siteUrl = QStringLiteral("https://elsewhere.example");
    test_support::waitFor(room.controller->configure(moved));
    // Longer than both the 150 ms request limit and the 200 ms delay of the answer, so either
    // outcome would have been delivered by now.
    QTest::qWait(400);
    EXPECT_TRUE(delivered.isEmpty());
    // The status stays null: neither the old site's answer nor an offline status in its place was
    // taken over.
    EXPECT_TRUE(panel->state().status().is_null());
}

} // namespace
