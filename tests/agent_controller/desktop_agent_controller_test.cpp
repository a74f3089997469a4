/*
 * Drives the desktop agent controller from end to end against a fake site, a scripted model
 * provider and a clock the tests move by hand. The fixture signs in, saves the model settings and
 * builds the controller; a test then opens a folder, sends a task or feeds in events, and looks at
 * the session, the labels and what was stored. The first tests use the structured engine or none
 * at all, and the later ones use automatic mode with the bundled agent server, including its fall
 * back to the structured loop. Timeouts inside the controller run on the rig's clock, while waits
 * for real work spin the Qt event loop with a limit.
 */
#include "agent/controller/desktop_agent_controller.h"

#include "fake_model_provider.h"
#include "quick_llm_timings.h"
#include "site_tools_fixture.h"

#include <QDir>
#include <QSignalSpy>

namespace agent_controller_test {
namespace {

using agent::AgentEvent;
using agent::DesktopAgentController;
using test_support::FakeModelProvider;
using test_support::ScriptedResponse;

// Used both for the model URL in the settings and for looking up recorded requests, so the two
// have to stay the same.
const QByteArray kModelPath = "/v1/chat/completions";

// The structured loop expects its answer as JSON within the model's text. An object of type
// "final" ends the turn, so one such reply is enough for a whole task.
ScriptedResponse finalReply(const QString &text)
{
    return FakeModelProvider::stream(QStringLiteral("openai"),
                                     {core::jsonDumpText(Json{{"type", "final"}, {"text", core::toUtf8(text)}})});
}

// The controller over the fake site and a model provider, with the bundle the build assembled,
// the rig's clock and quick model timings. Signed in as 42 with the engine "structured".
class ControllerTest : public ::testing::Test, public SiteRig
{
protected:
    // The order matters: the settings are stored and applied, and loading has ended, before the
    // agent is built on the room controller. Otherwise a late settings change could reset the
    // agent in the middle of a test.
    void SetUp() override
    {
        signIn(42);
        core::RoomSettings settings = controller.settings();
        settings.llmUrl = provider.origin() + QString::fromLatin1(kModelPath);
        settings.model = QStringLiteral("test-model");
        test_support::waitFor(storage.saveSettings(settings));
        test_support::waitFor(controller.configure(settings));
        EXPECT_TRUE(QTest::qWaitFor([this] { return !controller.isLoading(); }, 5000));
        agent = makeAgent();
    }

    // Can be called again within a test to get a second agent over the same storage, as after a
    // restart of the application.
    std::unique_ptr<DesktopAgentController> makeAgent()
    {
        agent::DesktopAgentOptions options;
        options.server.dataDirectory = serverData.path();
        options.clock = &clock;
        // The bundle lies in agent/linux-x64 beside the installed resources, the parent of bin/.
        options.locate.executablePath = QStringLiteral(ORVESSA_BUILD_ROOT) + QStringLiteral("/bin/orvessa_vizid_app");
        options.modelTimings = test_support::quickTimings();
        auto made = std::make_unique<DesktopAgentController>(controller, std::move(options));
        // The default for these tests, so that the server process is not needed. Tests of
        // automatic mode switch the engine before they open a folder.
        made->setEngine(QStringLiteral("structured"));
        return made;
    }

    // Spins the event loop for up to 20 seconds of real time. The rig's clock does not move
    // meanwhile, so none of the controller's timeouts can run out here.
    void waitIdle()
    {
        EXPECT_TRUE(QTest::qWaitFor([this] { return !agent->isBusy(); }, 20000));
    }
    // Waits for the selection and then for the agent to be idle, so that a test starts from a
    // settled label and engine.
    void openWorkspace(const QString &path)
    {
        test_support::waitFor(agent->selectWorkspace(path));
        waitIdle();
    }
    // Reads the draft under the key of the current owner and folder. After a change of account or
    // folder it therefore no longer finds the earlier session.
    QString storedSession()
    {
        return test_support::waitFor(storage.draft(agent::AgentSessionStore::sessionKey(agent->owner(), agent->workspace())));
    }
    // Needs an open session, since the pointer is used unchecked.
    QStringList types() const
    {
        QStringList list;
        for (const AgentEvent &event : agent->session()->events)
            list.append(event.type());
        return list;
    }
    // Builds an event with the rig's clock. With the empty default id an event cannot replace an
    // earlier one, so it is appended.
    AgentEvent event(const char *type, const char *text, const char *id = "", Json data = Json::object())
    {
        return AgentEvent(QString::fromLatin1(type), QString::fromUtf8(text), QString::fromLatin1(id), std::move(data), clock);
    }

    // The notices of a fall back are info events, so an empty list is how the tests see that no
    // switch was announced.
    QStringList infoTexts() const
    {
        QStringList texts;
        for (const AgentEvent &event : agent->session()->events) {
            if (event.type() == QLatin1String("info"))
                texts.append(event.text());
        }
        return texts;
    }
    // The engine remembered for this owner and configuration. The text is empty when no choice was
    // stored, so a new account or model configuration starts without one.
    QString engineDraft()
    {
        return test_support::waitFor(storage.draft(QStringLiteral("agent-engine:") + agent->owner() + u':' + agent->configuration()));
    }

    FakeModelProvider provider;
    QTemporaryDir serverData;
    // Declared last and so destroyed first, while the provider and the server's data folder still
    // exist.
    std::unique_ptr<DesktopAgentController> agent;
};

// The checks come in a fixed order: blank text is ignored without an error, then the folder is
// asked for, then the model.
TEST_F(ControllerTest, TheHintsStartNothing)
{
    test_support::waitFor(agent->send(QStringLiteral("  \n")));
    EXPECT_EQ(agent->error(), QString());
    test_support::waitFor(agent->send(QStringLiteral("task")));
    EXPECT_EQ(agent->error(), QStringLiteral("请先选择工作目录"));

    core::RoomSettings settings = controller.settings();
    // A model name of blanks counts as no model, so opening the folder builds no engine.
    settings.model = QStringLiteral(" ");
    test_support::waitFor(controller.configure(settings));
    openWorkspace(workspace.path());
    EXPECT_FALSE(agent->hasEngine());
    test_support::waitFor(agent->send(QStringLiteral("task")));
    EXPECT_EQ(agent->error(), QStringLiteral("请先连接模型"));
    EXPECT_TRUE(provider.requests().isEmpty());
    EXPECT_FALSE(agent->isBusy());
}

// Follows one task from the sent text through the timeline to the stored session.
TEST_F(ControllerTest, AStructuredTaskIsStoredEndToEnd)
{
    openWorkspace(workspace.path());
    EXPECT_EQ(agent->runtimeLabel(), QStringLiteral("准备就绪"));
    EXPECT_EQ(agent->workspace(), QDir(workspace.path()).canonicalPath());
    provider.answer(kModelPath, finalReply(QStringLiteral("Hello there")));
    test_support::waitFor(agent->send(QStringLiteral("  say hello ")));
    EXPECT_EQ(agent->error(), QString());
    EXPECT_FALSE(agent->isBusy());
    EXPECT_EQ(agent->runtimeLabel(), QStringLiteral("结构化兼容模式"));
    const QList<AgentEvent> &events = agent->session()->events;
    ASSERT_GE(events.size(), 3);
    EXPECT_EQ(events.first().type(), QStringLiteral("user"));
    // The text stays as typed, with its outer spaces, in the timeline.
    EXPECT_EQ(events.first().text(), QStringLiteral("  say hello "));
    EXPECT_EQ(events.last().type(), QStringLiteral("done"));
    EXPECT_EQ(events.last().text(), QStringLiteral("本轮已结束"));
    EXPECT_TRUE(types().contains(QStringLiteral("assistant")));

    // Comparing the whole JSON shows that the end of the turn was stored too, and not only the
    // state when the task began.
    const agent::AgentSession decoded = agent::AgentSession::decode(storedSession(), clock);
    EXPECT_EQ(decoded.toJson(), agent->session()->toJson());
    // The structured engine never starts the server: its data folder is not made.
    EXPECT_EQ(provider.requests(kModelPath).size(), 1);
}

// Without a model no engine runs, so the timeline holds just what the test feeds in.
TEST_F(ControllerTest, EventsReplaceAppendAndStayBounded)
{
    core::RoomSettings settings = controller.settings();
    settings.model.clear();
    test_support::waitFor(controller.configure(settings));
    openWorkspace(workspace.path());
    QSignalSpy changes(agent.get(), &DesktopAgentController::changed);

    // An event replaces an earlier one only if both id and type match. Of these five, the second
    // replaces the first, the commentary with the same id is appended, and the two equal infos
    // without an id both stay, which leaves four.
    agent->receive(event("assistant", "Hel", "a1", Json{{"streaming", true}}));
    agent->receive(event("assistant", "Hello", "a1", Json{{"streaming", true}}));
    agent->receive(event("commentary", "same id, other type", "a1"));
    agent->receive(event("info", "one"));
    agent->receive(event("info", "one"));
    ASSERT_EQ(types(), (QStringList{"assistant", "commentary", "info", "info"}));
    EXPECT_EQ(agent->session()->events[0].text(), QStringLiteral("Hello"));

    // A burst of streaming events notifies once, after the coalescing delay.
    changes.clear();
    for (int i = 0; i < 20; ++i)
        agent->receive(event("assistant", "x", "a2", Json{{"streaming", true}}));
    EXPECT_EQ(changes.size(), 0);
    // The delay is 32 ms: nothing is signalled at 31, one signal comes at 32, and another 100 ms
    // bring no more.
    clock.advanceMilliseconds(31);
    EXPECT_EQ(changes.size(), 0);
    clock.advanceMilliseconds(1);
    EXPECT_EQ(changes.size(), 1);
    clock.advanceMilliseconds(100);
    EXPECT_EQ(changes.size(), 1);

    // Before the loop there are five events, the four above and "a2". With 2001 more, the oldest
    // six are dropped to keep 2000: those five and the info "0". So "1" is now the first.
    for (int i = 0; i < 2001; ++i)
        agent->receive(event("info", QByteArray::number(i).constData()));
    ASSERT_EQ(agent->session()->events.size(), DesktopAgentController::kMaxEvents);
    EXPECT_EQ(agent->session()->events.first().text(), QStringLiteral("1"));
    EXPECT_EQ(agent->session()->events.last().text(), QStringLiteral("2000"));
}

// Open approvals form a queue: the oldest is shown, and the others wait behind it.
TEST_F(ControllerTest, ApprovalsExpireAnswerOnceAndStopDeclinesAll)
{
    core::RoomSettings settings = controller.settings();
    settings.model.clear();
    test_support::waitFor(controller.configure(settings));
    openWorkspace(workspace.path());

    // Both coroutines run up to their wait as soon as they are called, so the queue already holds
    // two requests before either task is awaited.
    QCoro::Task<bool> first = agent->approve({QStringLiteral("one"), QStringLiteral("s"), Json::object()});
    QCoro::Task<bool> second = agent->approve({QStringLiteral("two"), QStringLiteral("s"), Json::object()});
    EXPECT_EQ(agent->activity(), QStringLiteral("等待你的确认"));
    ASSERT_EQ(agent->pendingApprovals(), 2);
    EXPECT_EQ(agent->approval()->name, QStringLiteral("one"));
    agent->respond(true);
    // A second answer in the same go, like a double click, must not fall through to the next
    // request: "two" is still open afterwards.
    agent->respond(false);
    EXPECT_TRUE(test_support::waitFor(std::move(first)));
    EXPECT_EQ(agent->approval()->name, QStringLiteral("two"));
    // Ten minutes without an answer count as a refusal. The time has to pass before the task is
    // awaited, because nothing else moves the clock.
    clock.advanceMilliseconds(600'000);
    EXPECT_FALSE(test_support::waitFor(std::move(second)));
    EXPECT_EQ(agent->pendingApprovals(), 0);

    QCoro::Task<bool> third = agent->approve({QStringLiteral("three"), QStringLiteral("s"), Json::object()});
    QCoro::Task<bool> fourth = agent->approve({QStringLiteral("four"), QStringLiteral("s"), Json::object()});
    // Stopping answers every open request with a refusal, so neither coroutine is left waiting.
    test_support::waitFor(agent->stop());
    EXPECT_FALSE(test_support::waitFor(std::move(third)));
    EXPECT_FALSE(test_support::waitFor(std::move(fourth)));
    // An answer after the stop finds nothing to answer.
    agent->respond(true);
    EXPECT_FALSE(agent->approval());
}

// Stopped before the engine has started: nothing reads "starting" any more, and a task reads
// as stopped in the timeline, also after its late end.
TEST_F(ControllerTest, AStopWhileTheEngineStartsEndsTheStart)
{
    openWorkspace(workspace.path());
    ASSERT_EQ(agent->runtimeLabel(), QStringLiteral("准备就绪"));
    // The task is kept and not awaited yet, so that the stop arrives while the engine is still
    // starting. Awaiting it here would let the start finish.
    QCoro::Task<void> running = agent->send(QStringLiteral("task"));
    ASSERT_TRUE(agent->isBusy());
    ASSERT_EQ(agent->runtimeLabel(), QStringLiteral("正在启动 Agent"));
    test_support::waitFor(agent->stop());
    test_support::waitFor(std::move(running));
    EXPECT_FALSE(agent->isBusy());
    // The engine stays built and started.
    EXPECT_EQ(agent->runtimeLabel(), QStringLiteral("准备就绪"));
    // Exactly two events: the late end of the task must add neither a "done" nor a second stop
    // notice.
    EXPECT_EQ(types(), (QStringList{QStringLiteral("user"), QStringLiteral("info")}));
    EXPECT_EQ(agent->session()->events.last().text(), QStringLiteral("操作已停止"));
    EXPECT_EQ(agent::AgentSession::decode(storedSession(), clock).toJson(), agent->session()->toJson());
    EXPECT_TRUE(provider.requests(kModelPath).isEmpty());

    // A warm-up stopped before any engine was built: no label, and no task to mark.
    test_support::waitFor(agent->newSession());
    // A warm-up makes the agent busy without a user event, so stopping it leaves the timeline
    // empty.
    QCoro::Task<void> warming = agent->warmup();
    ASSERT_TRUE(agent->isBusy());
    test_support::waitFor(agent->stop());
    test_support::waitFor(std::move(warming));
    EXPECT_FALSE(agent->isBusy());
    EXPECT_FALSE(agent->hasEngine());
    EXPECT_EQ(agent->runtimeLabel(), QString());
    EXPECT_TRUE(agent->session()->events.isEmpty());
}

// A change of account in the middle of a task has to end the task, store its session under the old
// owner and open the new owner's last folder.
TEST_F(ControllerTest, AnotherAccountSavesTheOldSessionAndReopensTheNewOwnersFolder)
{
    QTemporaryDir other;
    openWorkspace(workspace.path());
    // Owner and folder are copied now, because after the sign-in the agent reports those of the
    // new account.
    const QString oldOwner = agent->owner();
    const QString oldFolder = agent->workspace();
    // The model never answers, so the task can end only through the change of account.
    provider.answer(kModelPath, ScriptedResponse::silence());
    QCoro::Task<void> running = agent->send(QStringLiteral("long task"));
    // Waiting for the request makes sure that the task is really running when the account changes.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !provider.requests(kModelPath).isEmpty(); }, 10000));

    // Account 7 used the other folder last time.
    const QString newOwner = QString(oldOwner).replace(QStringLiteral(":42:"), QStringLiteral(":7:"));
    // Has to be stored before the sign-in, since the agent looks up the new owner's folder as it
    // switches.
    test_support::waitFor(storage.saveDraft(QStringLiteral("agent-workspace:") + newOwner, QDir(other.path()).canonicalPath()));
    signIn(7);
    test_support::waitFor(std::move(running));
    // The session is null during the switch, so its return shows that the new folder has been
    // opened.
    ASSERT_TRUE(QTest::qWaitFor([this] { return agent->session() != nullptr; }, 10000));
    waitIdle();
    EXPECT_EQ(agent->owner(), newOwner);
    EXPECT_EQ(agent->workspace(), QDir(other.path()).canonicalPath());
    EXPECT_EQ(agent->error(), QString());

    // Read with the old owner's key, which also shows that the session was not stored under the
    // new one.
    const QString saved = test_support::waitFor(storage.draft(agent::AgentSessionStore::sessionKey(oldOwner, oldFolder)));
    const agent::AgentSession old = agent::AgentSession::decode(saved, clock);
    EXPECT_EQ(old.owner, oldOwner);
    ASSERT_FALSE(old.events.isEmpty());
    EXPECT_EQ(old.events.first().text(), QStringLiteral("long task"));
}

// The key takes part in the configuration, so changing nothing else still makes the agent start
// afresh.
TEST_F(ControllerTest, ANewModelKeyResetsAndAMissingFolderIsNotRestored)
{
    openWorkspace(workspace.path());
    const QString configuration = agent->configuration();
    QSignalSpy changes(agent.get(), &DesktopAgentController::changed);
    core::RoomSettings settings = controller.settings();
    settings.apiKey = QStringLiteral("model-key-new");
    test_support::waitFor(storage.saveSettings(settings));
    test_support::waitFor(controller.configure(settings));
    EXPECT_NE(agent->configuration(), configuration);
    // The folder comes back by itself after the reset. Both conditions are needed, as the session
    // can exist while the engine is still being prepared.
    ASSERT_TRUE(QTest::qWaitFor([this] { return agent->session() != nullptr && !agent->isBusy(); }, 20000));
    EXPECT_GT(changes.size(), 0);
    EXPECT_EQ(agent->runtimeLabel(), QStringLiteral("准备就绪"));

    // A folder removed since its last use stays closed.
    QTemporaryDir gone;
    // Taken while the folder exists, because Qt returns an empty canonical path for one that is
    // missing.
    const QString path = QDir(gone.path()).canonicalPath();
    openWorkspace(path);
    ASSERT_EQ(agent->workspace(), path);
    gone.remove();
    // A new agent knows the folder only from storage, so it takes the same path as a restart. It
    // ends with no folder and no session instead of failing.
    auto fresh = makeAgent();
    test_support::waitFor(fresh->restore());
    EXPECT_EQ(fresh->workspace(), QString());
    EXPECT_EQ(fresh->session(), nullptr);
}

// An undo is held back at two points: by the data in the diff event, and by the revision of the
// open editor.
TEST_F(ControllerTest, UndoNeedsAnArticleIdAndReportsAStaleRevision)
{
    openWorkspace(workspace.path());
    QSignalSpy changes(agent.get(), &DesktopAgentController::changed);
    // Without an "articleId" member the call does nothing, and does not even signal a change.
    test_support::waitFor(agent->undoArticle(event("diff", "文章草稿", "", Json{{"before", "{}"}})));
    EXPECT_EQ(changes.size(), 0);

    auto editor = openEditor(QStringLiteral("/editor"));
    // An empty article id is still an id, so this call gets as far as the revision. "stale" does
    // not match the editor's revision, and the draft is not overwritten.
    const Json diff{{"before", core::jsonDump(editor->fields())}, {"after", "{}"}, {"articleId", ""}, {"revision", "stale"}};
    test_support::waitFor(agent->undoArticle(event("diff", "文章草稿", "", diff)));
    EXPECT_EQ(agent->error(), QStringLiteral("草稿已被修改，请重新读取并比较差异"));
    EXPECT_FALSE(agent->isBusy());
}

TEST_F(ControllerTest, ShutdownIsSharedAndDropsLaterEvents)
{
    openWorkspace(workspace.path());
    const qsizetype stored = agent->session()->events.size();
    // Both calls are made before either is awaited, so the second one meets a shutdown that has
    // already begun. It has to end without a failure too.
    QCoro::Task<void> first = agent->shutdown();
    QCoro::Task<void> second = agent->shutdown();
    EXPECT_EQ(test_support::failureText(std::move(first)), test_support::kNoFailure);
    EXPECT_EQ(test_support::failureText(std::move(second)), test_support::kNoFailure);
    EXPECT_FALSE(agent->hasEngine());
    // The session can still be read after the shutdown, but it takes no more events.
    agent->receive(event("info", "late"));
    EXPECT_EQ(agent->session()->events.size(), stored);
}

// Runs a full task first, so that the session, the folder and the settings have all had their
// chance to be stored.
TEST_F(ControllerTest, NeitherKeyIsWrittenAnywhere)
{
    openWorkspace(workspace.path());
    provider.answer(kModelPath, finalReply(QStringLiteral("ok")));
    test_support::waitFor(agent->send(QStringLiteral("task")));
    // Shutting down before the search means that whatever is written on closing is searched as
    // well.
    test_support::waitFor(agent->shutdown());
    for (const QString &key : preferences.keys()) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_FALSE(key.contains(QStringLiteral("model-key")) || key.contains(QStringLiteral("tool-key")));
        const std::optional<platform::PreferenceValue> value = preferences.value(key);
        // Preferences of other types cannot hold a key as text and are passed over.
        if (value && std::holds_alternative<QString>(*value)) {
            const QString text = std::get<QString>(*value);
            EXPECT_FALSE(text.contains(QStringLiteral("model-key-5150")) || text.contains(QStringLiteral("tool-key-7781")));
        }
    }
}

// ---- automatic mode on the agent server of the bundle ------------------------------------------

// The structured loop asks for a JSON answer; the server (whose tools arrive after its first
// turn) never does.
bool fromServer(const test_support::RecordedRequest &request)
{
    // Parsing without exceptions gives a discarded value for a body that is not JSON. That is no
    // object, so such a request does not count as the server's.
    const Json body = Json::parse(request.body.toStdString(), nullptr, false);
    return body.is_object() && !body.contains("response_format");
}

// Tells which engine did the work, since both engines call the same model path.
qsizetype serverRequests(const FakeModelProvider &provider)
{
    const QList<test_support::RecordedRequest> all = provider.requests(kModelPath);
    return std::count_if(all.cbegin(), all.cend(), fromServer);
}

// A refusal of tools as a provider would word it. In automatic mode this is what triggers the
// switch to the structured loop.
ScriptedResponse refusedTools()
{
    return ScriptedResponse::json(422, R"({"error":{"message":"this model does not support tools"}})");
}

// Three tasks in a row: one that succeeds on the server, one that is refused and falls back, and
// one that starts on the remembered engine.
TEST_F(ControllerTest, AutomaticModeRunsOnTheServerAndFallsBackOnARefusal)
{
    agent->setEngine(QStringLiteral("auto"));
    openWorkspace(workspace.path());
    // Captured by reference, so setting it later changes the replies of the handler that is
    // already installed.
    bool refuse = false;
    provider.http().setHandler([&refuse](const test_support::RecordedRequest &request) {
        if (fromServer(request))
            return refuse ? refusedTools() : FakeModelProvider::stream(QStringLiteral("openai"), {"Done ", "on the server."});
        return finalReply(QStringLiteral("Done in the loop."));
    });

    test_support::waitFor(agent->send(QStringLiteral("first task")));
    EXPECT_EQ(agent->error(), QString());
    EXPECT_EQ(agent->runtimeLabel(), QStringLiteral("OpenCode"));
    EXPECT_EQ(agent->session()->events.last().type(), QStringLiteral("done"));
    EXPECT_TRUE(infoTexts().isEmpty());
    // Just a lower bound, as the server may send more than one request for a task.
    EXPECT_GT(serverRequests(provider), 0);

    refuse = true;
    // The refusal is not reported as an error: the same task goes on in the structured loop and
    // ends with "done", with one notice in between.
    test_support::waitFor(agent->send(QStringLiteral("second task")));
    EXPECT_EQ(agent->error(), QString());
    EXPECT_EQ(infoTexts(), QStringList{QStringLiteral("模型工具协议不兼容，正在切换兼容模式")});
    EXPECT_EQ(agent->runtimeLabel(), QStringLiteral("结构化兼容模式"));
    EXPECT_EQ(agent->session()->events.last().type(), QStringLiteral("done"));
    EXPECT_EQ(engineDraft(), QStringLiteral("structured"));

    // The next task of this owner and configuration starts on the structured loop at once.
    test_support::waitFor(agent->newSession());
    // Counted before the third task, so that an unchanged number proves the server was not tried
    // again.
    const qsizetype before = serverRequests(provider);
    test_support::waitFor(agent->send(QStringLiteral("third task")));
    EXPECT_EQ(agent->runtimeLabel(), QStringLiteral("结构化兼容模式"));
    EXPECT_EQ(serverRequests(provider), before);
    EXPECT_TRUE(infoTexts().isEmpty());
}

// Once a tool has run, starting the task over in the other engine could repeat its effects, so the
// refusal ends the task with an error.
TEST_F(ControllerTest, ARefusalAfterAToolRanEndsTheTask)
{
    agent->setEngine(QStringLiteral("auto"));
    openWorkspace(workspace.path());
    provider.http().setHandler([](const test_support::RecordedRequest &request) {
        const std::string text = request.body.toStdString();
        // Has to be tested first: the request that carries the tool's result also repeats the
        // user's text, and the branch below would answer it with the same tool call again.
        if (text.find("\"role\":\"tool\"") != std::string::npos)
            return refusedTools();
        const Json body = Json::parse(text, nullptr, false);
        // Only the request that offers tools for this task gets the tool call. Others, such as one
        // without tools, get plain text.
        if (body.is_object() && body.contains("tools") && text.find("list the folder") != std::string::npos)
            return FakeModelProvider::stream(QStringLiteral("openai"), {}, {{"call_l1", "orvessa_fs_list", Json::object()}});
        return FakeModelProvider::stream(QStringLiteral("openai"), {"A title"});
    });
    test_support::waitFor(agent->send(QStringLiteral("list the folder")));
    EXPECT_TRUE(infoTexts().isEmpty());
    EXPECT_FALSE(agent->error().isEmpty());
    EXPECT_EQ(agent->session()->events.last().type(), QStringLiteral("error"));
    // No engine is remembered, so the next task may try the server again.
    EXPECT_EQ(engineDraft(), QString());
}

TEST_F(ControllerTest, ASilentServerFallsBackAfterTheWatch)
{
    agent->setEngine(QStringLiteral("auto"));
    openWorkspace(workspace.path());
    provider.http().setHandler([](const test_support::RecordedRequest &request) {
        if (fromServer(request))
            return ScriptedResponse::silence();
        return finalReply(QStringLiteral("Done in the loop."));
    });
    QCoro::Task<void> running = agent->send(QStringLiteral("task"));
    // The limit is long because the server process has to start in real time. The clock may move
    // only after the request is out, when the watch is already running.
    ASSERT_TRUE(QTest::qWaitFor([this] { return serverRequests(provider) > 0; }, 60000));
    // The watch lasts 30 seconds: at 29,999 ms nothing has happened yet, and one more millisecond
    // starts the switch.
    clock.advanceMilliseconds(29'999);
    EXPECT_TRUE(infoTexts().isEmpty());
    clock.advanceMilliseconds(1);
    test_support::waitFor(std::move(running));
    EXPECT_EQ(agent->error(), QString());
    EXPECT_EQ(infoTexts(), QStringList{QStringLiteral("自动模式等待过久，正在切换兼容模式")});
    EXPECT_EQ(agent->session()->events.last().type(), QStringLiteral("done"));
    EXPECT_EQ(engineDraft(), QStringLiteral("structured"));
}

// Covers two cases with no switch: an engine chosen by hand, and an option that rules the server
// out from the beginning.
TEST_F(ControllerTest, ChosenStructuredOrTheProxyNeverFallsBack)
{
    provider.http().setHandler([](const test_support::RecordedRequest &) { return refusedTools(); });
    // The structured engine chosen: the refusal ends the task.
    openWorkspace(workspace.path());
    test_support::waitFor(agent->send(QStringLiteral("task")));
    EXPECT_FALSE(agent->error().isEmpty());
    EXPECT_EQ(agent->session()->events.last().type(), QStringLiteral("error"));
    // The message in the timeline and the agent's error are the same text, so the user sees one
    // reason in both places.
    EXPECT_EQ(agent->session()->events.last().text(), agent->error());
    EXPECT_TRUE(infoTexts().isEmpty());

    // Automatic mode with the proxy option: the structured engine from the start.
    setOptions(Json{{"llmProxy", true}});
    // Changing the option resets the agent, so the test waits for the session to return before it
    // picks the engine.
    ASSERT_TRUE(QTest::qWaitFor([this] { return agent->session() != nullptr && !agent->isBusy(); }, 30000));
    agent->setEngine(QStringLiteral("auto"));
    test_support::waitFor(agent->newSession());
    provider.http().setHandler([](const test_support::RecordedRequest &) { return finalReply(QStringLiteral("ok")); });
    test_support::waitFor(agent->send(QStringLiteral("task")));
    EXPECT_EQ(agent->runtimeLabel(), QStringLiteral("结构化兼容模式"));
    // Together with the label this shows that automatic mode went straight to the structured loop
    // and did not get there through a refusal.
    EXPECT_EQ(serverRequests(provider), 0);
}

} // namespace
} // namespace agent_controller_test
