/*
 * Opens shared-conversation pages against a scripted site and follows a share from its request
 * into the room's controller and out again when the page is destroyed. The rig scripts one answer
 * per share key, builds pages on the fixture's controller and reads back which share that
 * controller holds. The controller is the state that pages have in common, so the tests check it
 * as well as the page. They cover waiting for a room that is not ready, reloading after a settings
 * change, refusal, and two pages overlapping.
 */
#include "room_engine/room_workspace.h"
#include "room_screens/page/shared_room_page.h"
#include "room_send_fixture.h"

#include <QPushButton>
#include <QTest>

namespace {

using room_send_test::Json;
using test_support::ScriptedResponse;

struct SharedRig : room_send_test::Room
{
    SharedRig() { start(directSettings()); }
    // Scripts the answer for one key; scripting the same key again changes what later requests
    // get. An empty assistant text yields a share that the page refuses.
    void share(const QByteArray &key, const char *assistant, int delayMs = 0, const char *user = "问")
    {
        const Json body{{"success", true},
                        {"data",
                         {{"shareKey", key.toStdString()},
                          {"userMessage", user},
                          {"assistantMessage", assistant},
                          {"createdAt", "2025-01-02T03:04:05Z"},
                          {"scene", {{"city", "分享城"}}}}}};
        site.respond("GET", "/api/room/shares/" + key, ScriptedResponse::json(200, QByteArray::fromStdString(body.dump())).headDelay(delayMs));
    }
    // The caller owns the page, and resetting the pointer is how the tests leave it.
    std::unique_ptr<room_screens::SharedRoomPage> open(const QString &key)
    {
        room_screens::RoomPageOptions options;
        options.onNavigate = [this](const QString &path) { paths.append(path); };
        auto page = std::make_unique<room_screens::SharedRoomPage>(*controller, key, std::move(options));
        page->resize(1280, 820);
        page->show();
        return page;
    }
    // Gives an empty string while the controller holds no shared conversation.
    QString sharedKey() const
    {
        const auto &shared = controller->sharedConversation();
        return shared ? core::jsonText(*shared, "shareKey") : QString();
    }
    int asked(const QByteArray &key) const { return int(site.requests("/api/room/shares/" + key).size()); }
    QStringList paths;
};

TEST(SharedRoomPage, ShowsTheShareInTheRoomAndLeavesItOnClose)
{
    SharedRig rig;
    rig.share("k1", "答");
    std::unique_ptr<room_screens::SharedRoomPage> page = rig.open(QStringLiteral("k1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->roomPage() != nullptr; }, 3000));
    EXPECT_EQ(rig.sharedKey(), QStringLiteral("k1"));
    EXPECT_EQ(rig.controller->visibleTurns().first().id(), QStringLiteral("shared-k1"));
    ASSERT_TRUE(rig.controller->workspace().sharedScene());

    // Destroying the page must release both things it put into the controller, the conversation
    // and the scene.
    page.reset();
    EXPECT_FALSE(rig.controller->sharedConversation());
    EXPECT_FALSE(rig.controller->workspace().sharedScene());
}

TEST(SharedRoomPage, WaitsUntilTheRoomCanSend)
{
    SharedRig rig;
    rig.share("k1", "答");
    // Replaces the started controller with a new one that has not been initialized, so it cannot
    // send yet. This must come before open(), since the page is built on whichever controller is
    // current.
    rig.controller = std::make_unique<room_engine::RoomController>(rig.llm, rig.client, rig.storage, rig.voice,
                                                                   room_engine::RoomControllerPlatform{rig.recorders, nullptr, &rig.clock});
    ASSERT_FALSE(rig.controller->canSend());
    std::unique_ptr<room_screens::SharedRoomPage> page = rig.open(QStringLiteral("k1"));
    // Gives the page time to send a request too early; it should stay loading and ask nothing.
    QTest::qWait(100);
    EXPECT_EQ(rig.asked("k1"), 0);
    EXPECT_TRUE(page->isLoading());
    test_support::waitFor(rig.controller->initialize());
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->roomPage() != nullptr; }, 3000));
    EXPECT_EQ(rig.asked("k1"), 1);
}

TEST(SharedRoomPage, AnotherViewerReloadsAndTheLateAnswerIsDropped)
{
    SharedRig rig;
    rig.share("k1", "旧答", 400, "旧问");
    std::unique_ptr<room_screens::SharedRoomPage> page = rig.open(QStringLiteral("k1"));
    // The first request must be under way before the answer is rescripted, so that the old text is
    // still on its way when the settings change.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.asked("k1") == 1; }, 3000));
    rig.share("k1", "新答", 0, "新问");
    core::RoomSettings demo = rig.controller->settings();
    demo.demo = true;
    test_support::waitFor(rig.controller->configure(demo));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.asked("k1") == 2 && page->roomPage(); }, 3000));
    // Outlasts the 400 ms delay of the first answer, which would by then have overwritten the new
    // text if it were still accepted.
    QTest::qWait(600);
    ASSERT_TRUE(rig.controller->sharedConversation());
    EXPECT_EQ(core::jsonText(*rig.controller->sharedConversation(), "userMessage"), QStringLiteral("新问"));
}

TEST(SharedRoomPage, RefusedShareOffersRetryAndTwoPagesInARow)
{
    SharedRig rig;
    // The answer is a 200 with success set, yet the empty assistant text makes it invalid.
    rig.share("bad", "");
    std::unique_ptr<room_screens::SharedRoomPage> refused = rig.open(QStringLiteral("bad"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !refused->isLoading(); }, 3000));
    EXPECT_EQ(refused->error(), QStringLiteral("分享内容无效或当前会话正在操作"));
    auto *retry = refused->findChild<QPushButton *>(QStringLiteral("shared-room-retry"));
    ASSERT_TRUE(retry && retry->isVisible());
    refused->findChild<QPushButton *>(QStringLiteral("shared-room-home"))->click();
    EXPECT_EQ(rig.paths, QStringList{QStringLiteral("/room")});
    refused.reset();

    rig.share("k1", "一");
    rig.share("k2", "二");
    std::unique_ptr<room_screens::SharedRoomPage> first = rig.open(QStringLiteral("k1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->roomPage() != nullptr; }, 3000));
    std::unique_ptr<room_screens::SharedRoomPage> second = rig.open(QStringLiteral("k2"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.sharedKey() == QStringLiteral("k2"); }, 3000));
    // The first page goes after the second has taken over, so its cleanup must not remove a share
    // that is no longer its own.
    first.reset();
    EXPECT_EQ(rig.sharedKey(), QStringLiteral("k2"));
}

} // namespace
