#include "agent/controller/agent_session_store.h"
#include "agent/controller/desktop_agent_controller.h"
#include "agent/panel/agent_panel.h"
#include "app_harness.h"
#include "core/app_context.h"
#include "memory_preferences_store.h"
#include "room_engine/room_controller.h"
#include "room_screens/page/room_page.h"
#include "shell/orvessa_app.h"
#include "shell/site_navigator.h"
#include "wait_for.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace agent {
namespace {

using test_support::AppHarness;

room_screens::RoomPage *roomPage(const AppHarness &app)
{
    return qobject_cast<room_screens::RoomPage *>(app.navigator()->currentPage());
}

AgentPanel *openAgent(room_screens::RoomPage &room)
{
    room.selectPanel(QStringLiteral("Agent"));
    // The panel that was shown before goes on the next turn of the event loop.
    QTest::qWait(20);
    return room.findChild<AgentPanel *>();
}

// The room as it starts: its "Agent" tab holds one desktop agent for the page, the panel's paths
// reach the page, and closing the window waits until the agent has saved its session.
TEST(AgentRoom, TheRoomHoldsOneAgentWhoseShutdownTheWindowAwaits)
{
    AppHarness app;
    room_screens::RoomPage *room = roomPage(app);
    ASSERT_NE(room, nullptr);
    AgentPanel *panel = openAgent(*room);
    ASSERT_NE(panel, nullptr);
    DesktopAgentController &controller = panel->controller();
    room_screens::RoomAgent *agent = room->agent();
    ASSERT_NE(agent, nullptr);

    room->selectPanel(QStringLiteral("聊天"));
    QTest::qWait(20);
    EXPECT_EQ(room->findChild<AgentPanel *>(), nullptr);
    panel = openAgent(*room);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(room->agent(), agent);
    EXPECT_EQ(&panel->controller(), &controller);

    panel->navigate(QStringLiteral("/room"));
    EXPECT_EQ(room->panel(), QStringLiteral("聊天"));
    EXPECT_EQ(app.root()->context().currentRoute(), QStringLiteral("/room"));
    panel = openAgent(*room);
    ASSERT_NE(panel, nullptr);
    panel->navigate(QStringLiteral("/editor?id=a%20b"));
    EXPECT_TRUE(app.waitForRoute(QStringLiteral("/editor?id=a%20b")));
    app.navigator()->pop();
    ASSERT_TRUE(app.waitForRoute(QStringLiteral("/room")));

    // A session with one task, whose save on the way out is slow.
    QTemporaryDir folder;
    test_support::waitFor(controller.selectWorkspace(folder.path()));
    controller.receive(AgentEvent(QStringLiteral("user"), QStringLiteral("tidy the notes"), QString(), core::Json::object(),
                                  controller.clock()));
    const QString key = QStringLiteral("draft.") + AgentSessionStore::sessionKey(controller.owner(), controller.workspace());
    app.preferences->store->delayPrefix = key;
    app.preferences->store->writeDelay = std::chrono::milliseconds(300);

    app.window->close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(app.window->isVisible());
    EXPECT_TRUE(controller.isDisposed());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.window->isVisible(); }, 5000));
    const std::optional<platform::PreferenceValue> saved = app.preferences->store->value(key);
    ASSERT_TRUE(saved.has_value());
    EXPECT_TRUE(std::get<QString>(*saved).contains(QStringLiteral("tidy the notes")));
}

} // namespace
} // namespace agent
