/*
 * Runs the panel against a real agent engine from the build's bundle, while the model is a local
 * fake provider that answers over HTTP. The first test works on a bare PanelRig and holds a task
 * open to compare the controls before, during and after it. The second starts the application
 * harness, reaches the panel through the room page and follows one typed task to its rendered
 * reply. In both, the room's settings must name the provider before a task is sent, and the engine
 * must be shut down before its owner goes.
 */
#include "agent_panel_fixture.h"
#include "agent/panel/agent_room.h"
#include "app_harness.h"
#include "articles/native_rich_text.h"
#include "core/app_context.h"
#include "fake_model_provider.h"
#include "quick_llm_timings.h"
#include "room_engine/room_controller.h"
#include "room_screens/page/room_page.h"
#include "room_screens/page/room_screens_pages.h"
#include "shell/site_navigator.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QToolButton>

namespace agent {
namespace {

using core::Json;
using test_support::FakeModelProvider;
using test_support::ScriptedResponse;

// Used both to build the model address and to look up the recorded requests, so the two stay in
// step.
const QByteArray kModelPath = "/v1/chat/completions";

void useProvider(core::RoomSettings &settings, const FakeModelProvider &provider)
{
    settings.llmUrl = provider.origin() + QString::fromLatin1(kModelPath);
    settings.model = QStringLiteral("test-model");
}

// The controller finds the bundle the build assembles, beside bin/ of the build.
DesktopAgentOptions bundledAgent(const QString &serverData = {})
{
    // Without an argument the data directory stays empty; the second test passes a temporary one
    // to keep the server's data apart.
    DesktopAgentOptions options;
    options.locate.executablePath = QStringLiteral(ORVESSA_BUILD_ROOT) + QStringLiteral("/bin/orvessa_vizid_app");
    options.modelTimings = test_support::quickTimings();
    options.server.dataDirectory = serverData;
    return options;
}

TEST(AgentPanel, ARunningTaskLeavesOnlyTheStopButtonActive)
{
    test_support::FakeModelProvider provider;
    // The task must not finish by itself: the checks below need it running until the stop button
    // is pressed.
    provider.answer(kModelPath, test_support::ScriptedResponse::silence());
    PanelRig rig([&provider](core::RoomSettings &settings) { useProvider(settings, provider); }, bundledAgent());
    auto *input = rig.panel.findChild<QPlainTextEdit *>(QStringLiteral("agent-input"));
    auto *send = rig.panel.findChild<QToolButton *>(QStringLiteral("agent-send"));
    auto *folder = rig.panel.findChild<QPushButton *>(QStringLiteral("agent-folder"));
    auto *engine = rig.panel.findChild<QComboBox *>(QStringLiteral("agent-engine"));
    auto *newSession = rig.panel.findChild<QToolButton *>(QStringLiteral("agent-new-session"));
    auto *runtime = rig.panel.findChild<QLabel *>(QStringLiteral("agent-runtime"));
    ASSERT_TRUE(input && send && folder && engine && newSession && runtime);
    // The send button is left out because it stays enabled in both states; its tool tip tells
    // whether a click sends or stops. The four values are compared with a list of four equal ones.
    const auto controls = [&] {
        return QList<bool>{input->isEnabled(), folder->isEnabled(), engine->isEnabled(), newSession->isEnabled()};
    };
    EXPECT_EQ(controls(), QList<bool>(4, true));
    EXPECT_EQ(send->toolTip(), QStringLiteral("发送"));

    // The engine selector starts a new session, then takes the chosen engine.
    engine->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so
    // the test emits it itself.
    emit engine->activated(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.agent.engine() == u"structured"; }, 3000));

    input->setFocus();
    input->setPlainText(QStringLiteral("  fix the build  "));
    // Return sends the task. The blanks around the text must survive, as the check of the first
    // event shows.
    QTest::keyClick(input, Qt::Key_Return);
    // The engine starts first: the bundle is located and verified, slow on a loaded machine.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !provider.requests(kModelPath).isEmpty(); }, 60000))
        << rig.agent.error().toStdString();
    // Gives the panel time to redraw for the running task before its controls are read.
    QTest::qWait(50);
    EXPECT_TRUE(rig.agent.isBusy());
    EXPECT_EQ(controls(), QList<bool>(4, false));
    EXPECT_TRUE(send->isEnabled());
    EXPECT_EQ(send->toolTip(), QStringLiteral("停止"));
    EXPECT_EQ(runtime->text(), QStringLiteral("结构化兼容模式"));
    EXPECT_NE(rig.panel.findChild<QWidget *>(QStringLiteral("agent-progress")), nullptr);
    ASSERT_NE(rig.agent.session(), nullptr);
    ASSERT_FALSE(rig.agent.session()->events.isEmpty());
    EXPECT_EQ(rig.agent.session()->events.first().text(), QStringLiteral("  fix the build  "));

    // The button stops the task; the model is asked nothing more.
    const qsizetype requests = provider.requests(kModelPath).size();
    QTest::mouseClick(send, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.agent.isBusy(); }, 30000));
    // Leaves time for a late request to arrive, so that the unchanged count below means something.
    QTest::qWait(50);
    EXPECT_EQ(controls(), QList<bool>(4, true));
    EXPECT_EQ(send->toolTip(), QStringLiteral("发送"));
    EXPECT_EQ(rig.panel.findChild<QWidget *>(QStringLiteral("agent-progress")), nullptr);
    EXPECT_EQ(provider.requests(kModelPath).size(), requests);
}

// The whole way a user takes: the room's "Agent" tab, a task typed into the panel, run by the
// agent server of the bundle on the room's model, and its reply in the timeline.
TEST(AgentPanel, ATaskTypedInTheRoomRunsOnTheAgentServer)
{
    FakeModelProvider provider;
    // The reply arrives in two pieces, which must end up joined in a single timeline entry.
    provider.http().setHandler([](const test_support::RecordedRequest &) {
        return FakeModelProvider::stream(QStringLiteral("openai"), {"Done **on** ", "the server."});
    });
    QTemporaryDir serverData;
    shell::StartOptions start;
    // The callback owns a copy of the options, since the value returned by bundledAgent does not
    // outlive this statement.
    start.registerPages = [options = bundledAgent(serverData.path())](core::PageRegistry &registry,
                                                                      const shell::RunObjects &run) {
        room_screens::registerRoomScreensPages(registry, run.room, run.music, {}, roomAgentFactory(options));
    };
    test_support::AppHarness app(start, QSize(420, 820));
    core::RoomSettings settings = app.room().settings();
    useProvider(settings, provider);
    test_support::waitFor(app.room().storage().saveSettings(settings));
    test_support::waitFor(app.room().configure(settings));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.room().isLoading(); }, 5000));

    auto *room = qobject_cast<room_screens::RoomPage *>(app.navigator()->currentPage());
    ASSERT_NE(room, nullptr);
    room->selectPanel(QStringLiteral("Agent"));
    // Looked up only after its tab has been selected.
    auto *panel = room->findChild<AgentPanel *>();
    ASSERT_NE(panel, nullptr);
    // The application stops the agent's server before it quits; the harness only drops the page.
    const auto stopAgent = qScopeGuard([&panel] {
        // The guard is declared after the harness and so runs before it is destroyed, while the
        // panel still exists. An exception must not leave the guard's destructor, so it becomes a
        // test failure here.
        try {
            test_support::waitFor(panel->controller().shutdown());
        } catch (...) {
            ADD_FAILURE() << "the agent's shutdown failed";
        }
    });
    QTemporaryDir workspace;
    // Set on the controller directly, which avoids the folder dialog.
    test_support::waitFor(panel->controller().selectWorkspace(workspace.path()));

    auto *input = panel->findChild<QPlainTextEdit *>(QStringLiteral("agent-input"));
    ASSERT_NE(input, nullptr);
    input->setPlainText(QStringLiteral("say hello"));
    QTest::keyClick(input, Qt::Key_Return);
    // Waiting for the start comes first: the agent is idle until the task begins, so the wait for
    // the end alone could pass at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->controller().isBusy(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->controller().isBusy(); }, 60000));
    QTest::qWait(100);
    EXPECT_EQ(panel->controller().error(), QString());
    EXPECT_EQ(panel->findChild<QLabel *>(QStringLiteral("agent-runtime"))->text(), QStringLiteral("原生工具模式"));
    const QList<AgentEvent> &entries = panel->entries();
    ASSERT_FALSE(entries.isEmpty());
    // Only the first and last entries are pinned down; the engine may add others between them.
    EXPECT_EQ(entries.first().text(), QStringLiteral("say hello"));
    EXPECT_EQ(entries.last().type(), QStringLiteral("assistant"));
    // The entry keeps the Markdown source with its asterisks; formatting it is left to the rich
    // text widget found below.
    EXPECT_EQ(entries.last().text(), QStringLiteral("Done **on** the server."));
    const auto *reply = panel->findChild<articles::NativeRichText *>(QStringLiteral("agent-reply"));
    ASSERT_NE(reply, nullptr);
    EXPECT_TRUE(reply->isVisible());
}

} // namespace
} // namespace agent
