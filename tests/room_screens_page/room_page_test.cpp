/*
 * Exercises the room page inside a real top-level window, with scripted replies standing behind
 * the room's controller. A test makes a PageRig, sets up what it needs (sign-in, settings,
 * scripted answers, an agent gate), and then calls build(), which wires the page's callbacks back
 * into the rig. Navigation, sign-in, notices and agent calls land in one shared string list, while
 * stage and agent creation are counted, so a test reads what the page asked for instead of looking
 * inside it. Much of the page's work finishes on the event loop, so results are either polled with
 * a timeout or checked straight after a call that must act at once.
 */
#include "core/app_context.h"
#include "core/appearance/site_theme.h"
#include "core/appearance/window_lifecycle.h"
#include "core/async.h"
#include "room_engine/room_workspace.h"
#include "room_screens/chat/room_chat_history_view.h"
#include "room_screens/actions/room_end_dialog.h"
#include "room_screens/chat/room_chat_view.h"
#include "room_screens/music/room_music.h"
#include "room_screens/navigation/room_navigation.h"
#include "room_screens/page/room_page.h"
#include "room_screens/panels/room_utility_panel.h"
#include "room_screens/search/room_search.h"
#include "plain_look.h"
#include "room_send_fixture.h"
#include "site_shell/site_icon.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {

using room_send_test::Json;

// An agent double that writes its lifecycle calls into the caller's list. It holds that list by
// reference, so the list has to outlive the agent.
class RecordingAgent : public room_screens::RoomAgent
{
public:
    // A null gate is allowed: shutdown() then goes straight to its failure without waiting.
    explicit RecordingAgent(QStringList &calls, std::shared_ptr<core::Gate> shutdownGate)
        : m_calls(calls), m_gate(std::move(shutdownGate)) {}
    QCoro::Task<void> restore() override
    {
        m_calls.append(QStringLiteral("restore"));
        co_return;
    }
    QCoro::Task<void> shutdown() override
    {
        m_calls.append(QStringLiteral("shutdown"));
        // The local copy lives in the coroutine frame, so the gate stays alive while shutdown() is
        // suspended on it, even if the agent is destroyed meanwhile.
        std::shared_ptr<core::Gate> gate = m_gate;
        if (gate)
            co_await *gate;
        // Shutdown ends in failure with or without a gate, so a window that still closes shows
        // that the page copes with the exception.
        throw std::runtime_error("agent failed to stop");
    }
    void dispose() override { m_calls.append(QStringLiteral("dispose")); }
    // The callback is ignored. The label belongs to its parent, and tests find it by the object
    // name "agent-panel".
    QWidget *panel(std::function<void(const QString &)>, QWidget *parent) override
    {
        auto *view = new QLabel(QStringLiteral("agent"), parent);
        view->setObjectName(QStringLiteral("agent-panel"));
        return view;
    }

private:
    QStringList &m_calls;
    std::shared_ptr<core::Gate> m_gate;
};

// The room fixture with a page on top. The option callbacks capture this rig by pointer, so it
// must stay where it is for as long as the page lives.
struct PageRig : room_send_test::Room
{
    // May be called again on the same rig, as the music test does after deleting its first page;
    // the controller is kept and the window replaced. With a null music the page makes its own.
    room_screens::RoomPage &build(QSize size = {1280, 820}, room_screens::RoomMusic *music = nullptr)
    {
        // A test that needs an account or a scripted reply starts the controller itself
        // beforehand; this start is for the others and leaves an existing controller alone.
        if (!controller)
            start(directSettings());
        room_screens::RoomPageOptions options;
        options.onNavigate = [this](const QString &path) { calls.append(QStringLiteral("navigate ") + path); };
        // The co_return makes this a coroutine that finishes without suspending, so "login" is
        // already in the list when the call returns.
        options.openers.showSiteLogin = [this](QWidget *) -> QCoro::Task<void> {
            calls.append(QStringLiteral("login"));
            co_return;
        };
        // The stage is replaced by a plain widget. Its inputs and actions are kept, so a test can
        // see what the page passed and call onReady itself as a real stage would.
        options.stage.create = [this](room_engine::RoomController &, room_screens::RoomInteraction &,
                                      room_screens::RoomStageActions actions, const room_screens::RoomStageInputs &in,
                                      QWidget *parent) -> QWidget * {
            ++stageCreated;
            stageInputs = in;
            stageActions = std::move(actions);
            return new QWidget(parent);
        };
        // Overwrites the inputs taken at creation, so stageInputs holds the latest ones whichever
        // callback brought them.
        options.stage.update = [this](QWidget *, const room_screens::RoomStageInputs &in) {
            ++stageUpdates;
            stageInputs = in;
        };
        // Leaving the factory unset is how the rig expresses a build that has no agent.
        if (!withoutAgent)
            options.agent = [this](room_engine::RoomController &) {
                ++agentsBuilt;
                // agentGate is read when the page runs the factory, not when the options are
                // filled, so a test has to set it before the agent can be built.
                return std::make_unique<RecordingAgent>(calls, agentGate);
            };
        options.music = music;
        options.players = &players;
        options.lifecycle = &lifecycle;
        options.onNotice = [this](const QString &text) { calls.append(QStringLiteral("notice ") + text); };
        options.searchDebounceMs = 20;
        // Assigning here destroys the window of an earlier build, along with a page still inside
        // it.
        window = std::make_unique<QWidget>();
        // The root hangs the context, through which the header finds the room's account.
        context.session = &controller->session();
        // Installed before the page is constructed, so a lookup made during its construction
        // already finds the context.
        core::AppContext::install(window.get(), &context);
        window->resize(size);
        // The window owns the page. A test may still delete it early, because Qt then takes it out
        // of the window's children.
        page = new room_screens::RoomPage(*controller, std::move(options), window.get());
        // No layout ties the page to the window, so it needs its own size. Tests later switch
        // layouts by resizing the page alone.
        page->resize(size);
        window->show();
        // windowHandle() is null until the native window exists, which show() sees to, so watching
        // has to come after it.
        lifecycle.watch(window->windowHandle());
        return *page;
    }
    // Matches the whole text and gives null when there is no such row, which tests also use to
    // prove absence. Rows change with the page's state, so look them up afresh after a change.
    QAction *menuRow(const QString &text) const
    {
        for (QAction *action : page->toolsMenu()->actions())
            if (action->text() == text)
                return action;
        return nullptr;
    }

    // What the page records into goes before the window, which takes the page down with it.
    QStringList calls;
    // Starts at zero with the rig and is not reset by build(), so a second build on the same rig
    // would add to it.
    int stageCreated = 0;
    int stageUpdates = 0;
    int agentsBuilt = 0;
    // No agent in this build: the tab shows its placeholder.
    bool withoutAgent = false;
    room_screens::RoomStageInputs stageInputs;
    room_screens::RoomStageActions stageActions;
    // Null unless a test sets it; an agent built with null does not wait in shutdown().
    std::shared_ptr<core::Gate> agentGate;
    platform_fakes::FakeAudioPlayers players;
    core::WindowLifecycle lifecycle;
    core::AppContext context;
    // Members are destroyed in reverse order, so the window goes while the context, lifecycle and
    // players still exist. The controller, in the base class, outlasts them all.
    std::unique_ptr<QWidget> window;
    // Not owned here. It dangles after a test deletes the page, until the next build() sets it
    // again.
    room_screens::RoomPage *page = nullptr;
};

// At 420 wide the page uses its touch layout, where the conversation sits in a card. Quiet mode
// hides that card, and choosing a tab must both leave the mode and bring the card back.
TEST(RoomPage, QuietModeHidesTheCardUntilAnyTabIsChosen)
{
    PageRig rig;
    room_screens::RoomPage &page = rig.build({420, 820});
    QWidget *card = page.findChild<QWidget *>(QStringLiteral("mobile-conversation"));
    ASSERT_TRUE(card);
    EXPECT_TRUE(card->isVisible());
    ASSERT_TRUE(rig.menuRow(QStringLiteral("安静陪伴")));
    rig.menuRow(QStringLiteral("安静陪伴"))->trigger();
    EXPECT_TRUE(page.quiet());
    EXPECT_FALSE(card->isVisible());
    // The row swaps its text with the mode: the way back is offered and the way in is gone.
    ASSERT_TRUE(rig.menuRow(QStringLiteral("返回聊天")));
    EXPECT_FALSE(rig.menuRow(QStringLiteral("安静陪伴")));

    rig.menuRow(QStringLiteral("便签"))->trigger();
    EXPECT_FALSE(page.quiet());
    EXPECT_EQ(page.panel(), QStringLiteral("便签"));
    EXPECT_TRUE(card->isVisible());
    EXPECT_TRUE(page.findChild<room_screens::RoomUtilityPanel *>());
}

// Visits the agent tab twice with the chat in between. One build and one restore show that the
// agent is kept, not made anew, on the second visit.
TEST(RoomPage, AgentIsBuiltOnceAndShutDownOnClose)
{
    PageRig rig;
    // Left closed for now, so the shutdown hangs until the test opens it.
    rig.agentGate = std::make_shared<core::Gate>();
    room_screens::RoomPage &page = rig.build();
    page.selectPanel(QStringLiteral("Agent"));
    page.selectPanel(QStringLiteral("聊天"));
    page.selectPanel(QStringLiteral("Agent"));
    EXPECT_EQ(rig.agentsBuilt, 1);
    EXPECT_EQ(rig.calls.count(QStringLiteral("restore")), 1);
    EXPECT_TRUE(page.findChild<QWidget *>(QStringLiteral("agent-panel")));

    // The close waits for the slow shutdown, whose failure does not keep the window open.
    rig.window->close();
    QCoreApplication::processEvents();
    // The close was requested and events have run, yet the window must still be up because the
    // gate is closed.
    EXPECT_TRUE(rig.window->isVisible());
    EXPECT_TRUE(rig.calls.contains(QStringLiteral("shutdown")));
    rig.agentGate->open();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !rig.window->isVisible(); }, 3000));
}

// An agent could be built here, but its tab is not chosen, so there is no shutdown to wait for.
// The window must be hidden as soon as close() returns, with no event loop run in between.
TEST(RoomPage, ClosesAtOnceWithoutAnAgent)
{
    PageRig rig;
    rig.build();
    rig.window->close();
    EXPECT_FALSE(rig.window->isVisible());
    EXPECT_FALSE(rig.calls.contains(QStringLiteral("shutdown")));
}

// Covers both owners of the music: the page makes and owns one when none is passed, and borrows
// the one it is given.
TEST(RoomPage, OwnsMusicOnlyWithoutTheApplications)
{
    PageRig rig;
    rig.build();
    EXPECT_TRUE(rig.page->ownsMusic());
    ASSERT_TRUE(rig.page->music());
    EXPECT_NE(rig.page->music(), nullptr);
    delete rig.page;

    // Declared after the rig, so it would be destroyed before the rig's window. That is why the
    // page using it is deleted by hand below.
    room_screens::RoomMusic shared(rig.controller->session(), rig.players);
    rig.build({1280, 820}, &shared);
    EXPECT_FALSE(rig.page->ownsMusic());
    EXPECT_EQ(rig.page->music(), &shared);
    delete rig.page;
    // Deleting a page that merely borrowed the music must leave it usable for its owner.
    EXPECT_FALSE(shared.isDisposed());
}

TEST(RoomPage, StageIsMadeOnceAndKeptAcrossTabs)
{
    PageRig rig;
    room_screens::RoomPage &page = rig.build();
    EXPECT_EQ(rig.stageCreated, 1);
    EXPECT_FALSE(rig.stageInputs.compact);
    // Building may already have sent updates, so the count is taken here and compared after the
    // tab round instead of being expected to be zero.
    const int updates = rig.stageUpdates;
    for (const QString &tab : room_screens::RoomPage::kTabs)
        page.selectPanel(tab);
    EXPECT_EQ(rig.stageUpdates, updates);
    EXPECT_EQ(rig.stageCreated, 1);

    page.resize(420, 820);
    EXPECT_EQ(rig.stageCreated, 1);
    // The creation count is still one, so the new compact value can only have arrived through the
    // update callback.
    EXPECT_TRUE(rig.stageInputs.compact);

    EXPECT_FALSE(page.stageReady());
    // Plays the stage's part: the page reports itself ready once the stage says so through the
    // action it was given.
    rig.stageActions.onReady(true);
    EXPECT_TRUE(page.stageReady());
}

// Switching to demo settings moves the room to another scope. Cached replies and the open panel
// belong to the old scope, so both have to go while the same tab stays filled with a new panel.
TEST(RoomPage, ScopeChangeClearsTheCacheAndMakesNewPanels)
{
    PageRig rig;
    room_screens::RoomPage &page = rig.build();
    page.messageCache().reply(QStringLiteral("你好。今天也在。"));
    ASSERT_EQ(page.messageCache().replyCount(), 1);
    page.selectPanel(QStringLiteral("便签"));
    // A QPointer turns null when the panel is destroyed, which lets the test tell the old panel
    // from its replacement.
    QPointer<room_screens::RoomUtilityPanel> before = page.findChild<room_screens::RoomUtilityPanel *>();
    ASSERT_TRUE(before);
    const QString scope = rig.scope();
    core::RoomSettings demo = rig.controller->settings();
    demo.demo = true;
    test_support::waitFor(rig.controller->configure(demo));
    ASSERT_NE(rig.scope(), scope);
    // The old panel may outlive configure() by a few event loop turns, so its end is polled for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !before; }, 2000));
    EXPECT_TRUE(page.findChild<room_screens::RoomUtilityPanel *>());
    EXPECT_EQ(page.messageCache().replyCount(), 0);
}

// Goes through real window states, not a hand-sent signal. The changes come back from the platform
// as events, hence the polling in both directions.
TEST(RoomPage, MinimiseAndRestorePauseAndResumeTheRoom)
{
    PageRig rig;
    rig.build();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(rig.window.get()));
    EXPECT_FALSE(rig.controller->isPaused());
    rig.window->showMinimized();
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.controller->isPaused(); }, 2000));
    rig.window->showNormal();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !rig.controller->isPaused(); }, 2000));
}

// Resuming needs two things, the foreground and a painted page. The page is hidden while its
// window paints, so the two can be told apart.
TEST(RoomPage, ComingToTheForegroundBeforeItsFirstFrameResumesOnceThePageHasPainted)
{
    PageRig rig;
    room_screens::RoomPage &page = rig.build();
    page.hide();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(rig.window.get()));
    rig.controller->pause();
    // Sent by hand, so the page hears of the foreground at a moment when it has not painted.
    emit rig.lifecycle.foregroundChanged(true);
    // Leaves time for a wrong resume to show itself; checking at once would pass even if one were
    // queued.
    QTest::qWait(50);
    EXPECT_TRUE(rig.controller->isPaused()) << "the window around the page painted, the page did not";

    page.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !rig.controller->isPaused(); }, 2000));
}

// Qt treats two shortcuts for one key in the same window as ambiguous and triggers neither, so the
// page has to claim Ctrl+K ahead of the root's action.
TEST(RoomPage, ControlKOpensOneSearch)
{
    PageRig rig;
    rig.build();
    // A root-level binding of the same key, as the application's site search has.
    int rootSearches = 0;
    auto *rootKey = new QAction(rig.window.get());
    rootKey->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    rootKey->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(rootKey, &QAction::triggered, [&] { ++rootSearches; });
    rig.window->addAction(rootKey);
    rig.window->activateWindow();
    // Window shortcuts fire in the active window, so without this wait the key press could go
    // nowhere.
    ASSERT_TRUE(QTest::qWaitForWindowActive(rig.window.get()));
    // The key is sent to a widget inside the page, as it would be for somebody working there.
    QWidget *focus = rig.page->findChild<QWidget *>(QStringLiteral("room-new-conversation"));
    focus->setFocus();
    QTest::keyClick(focus, Qt::Key_K, Qt::ControlModifier);
    QCoreApplication::processEvents();
    int dialogs = 0;
    // Dialogs are top-level widgets even when they have a parent, so they are counted across the
    // application. Two visible ones would mean that the key was handled twice.
    for (QWidget *top : QApplication::topLevelWidgets())
        if (qobject_cast<room_screens::RoomSearchDialog *>(top) && top->isVisible())
            ++dialogs;
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(rootSearches, 0);
}

TEST(RoomPage, AccountOpensSignInOrTheUserCentre)
{
    PageRig rig;
    rig.build();
    rig.page->account();
    EXPECT_EQ(rig.calls.takeLast(), QStringLiteral("login"));
    // The page refers to the controller, so it goes first, and the controller can then be reset
    // before the second rig is set up.
    delete rig.page;
    rig.controller.reset();

    PageRig signedIn;
    // Signing in precedes start(), and the assertion below confirms that the controller came up
    // with the account.
    signedIn.signIn();
    signedIn.start(signedIn.directSettings());
    ASSERT_TRUE(signedIn.controller->account());
    signedIn.build();
    signedIn.page->account();
    // takeLast() also removes the entry, which lets the check below demand an empty list.
    EXPECT_EQ(signedIn.calls.takeLast(), QStringLiteral("navigate /user"));
    // "/room" is where the page already is, so it must not be passed on as navigation.
    signedIn.page->website(QStringLiteral("/room"));
    EXPECT_TRUE(signedIn.calls.isEmpty());
}

// The world changes while the dialog is open. The label has to end up with the new city, two
// spaces, the temperature and then a status line, in the same dialog.
TEST(RoomPage, EnvironmentDialogFollowsARefresh)
{
    PageRig rig;
    rig.site.setWorld(Json{{"city", "旧城"}, {"temperature", 9}});
    rig.build();
    rig.page->openEnvironment();
    auto *dialog = rig.window->findChild<QDialog *>(QStringLiteral("room-environment"));
    ASSERT_TRUE(dialog);
    rig.site.setWorld(Json{{"city", "新港"}, {"temperature", 21}});
    dialog->findChild<QPushButton *>(QStringLiteral("room-environment-refresh"))->click();
    auto *text = dialog->findChild<QLabel *>(QStringLiteral("room-environment-text"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return text->text() == QStringLiteral("新港  21°\n已更新"); }, 3000)) << text->text().toStdString();
    EXPECT_TRUE(dialog->isVisible());
    dialog->reject();
}

// The header bar shows the room's account, leads "/room" back to the chat and other paths out,
// offers no account action while a reply streams, and reads an expired session as signed out,
// its account action then opening the sign-in.
TEST(RoomPage, HeaderFollowsTheSessionAndHoldsItsAccountActionWhileBusy)
{
    PageRig rig;
    rig.signIn();
    rig.start(rig.directSettings());
    // A live channel keeps the reply open until the test ends it, so the busy state lasts as long
    // as needed.
    auto answer = std::make_shared<test_support::LiveChannel>();
    rig.provider.http().respond("POST", "/v1/chat/completions", test_support::ScriptedResponse::live(answer));
    room_screens::RoomPage &page = rig.build();
    site_shell::SiteHeader *header = page.navigation()->header();
    EXPECT_TRUE(header->isVisible());
    // The page is 1280 wide with 24 free on either side: 1280 - 2 * 24 = 1232.
    EXPECT_EQ(page.navigation()->geometry(), QRect(24, 16, 1232, 68));
    ASSERT_TRUE(header->config().accountName);
    EXPECT_EQ(*header->config().accountName, QStringLiteral("四十二"));

    page.selectPanel(QStringLiteral("便签"));
    header->act(QStringLiteral("/room"));
    EXPECT_EQ(page.panel(), QStringLiteral("聊天"));
    header->act(QStringLiteral("/wiki"));
    EXPECT_EQ(rig.calls.takeLast(), QStringLiteral("navigate /wiki"));

    // The send runs up to its first wait and returns. The task is kept so that it can be awaited
    // once the reply has ended.
    QCoro::Task<void> turn = rig.controller->send(QStringLiteral("你好"));
    ASSERT_TRUE(answer->waitForOpen(1));
    ASSERT_TRUE(rig.controller->isSending());
    header->act(QStringLiteral("/login"));
    // Earlier entries were taken out by takeLast(), so anything left here, a notice included,
    // fails the test.
    EXPECT_TRUE(rig.calls.isEmpty()) << rig.calls.join(u',').toStdString();
    // One chunk of text, then the [DONE] mark that closes the stream; the turn can finish after
    // this.
    answer->send("data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"在的。\"}}]}\n\ndata: [DONE]\n\n");
    answer->end();
    test_support::waitFor(std::move(turn));
    header->act(QStringLiteral("/login"));
    EXPECT_EQ(rig.calls.takeLast(), QStringLiteral("navigate /user"));

    rig.controller->expireSession();
    // The header must drop the name in the same call, as no events run between the expiry and this
    // check.
    EXPECT_FALSE(header->config().accountName);
    header->act(QStringLiteral("/login"));
    EXPECT_EQ(rig.calls.takeLast(), QStringLiteral("login"));

    // Narrow: the bar over the stage, gone while the keyboard shows.
    page.resize(420, 820);
    EXPECT_TRUE(page.navigation()->isVisible());
    EXPECT_EQ(page.navigation()->geometry(), page.layoutNow().header.toRect());
    page.setKeyboardInset(300);
    EXPECT_FALSE(page.navigation()->isVisible());
}

// The transcript fills the conversation column as soon as a reply streams into an empty room, is
// kept across tab switches, and is made anew only when the layout switches to touch.
TEST(RoomPage, TranscriptShowsTheStreamAndIsKeptUntilTheLayoutSwitches)
{
    PageRig rig;
    rig.start(rig.directSettings());
    auto answer = std::make_shared<test_support::LiveChannel>();
    rig.provider.http().respond("POST", "/v1/chat/completions", test_support::ScriptedResponse::live(answer));
    room_screens::RoomPage &page = rig.build();
    EXPECT_FALSE(page.findChild<room_screens::RoomChatView *>());

    QCoro::Task<void> turn = rig.controller->send(QStringLiteral("你好"));
    ASSERT_TRUE(answer->waitForOpen(1));
    // Without a [DONE] mark the reply stays unfinished, so the view has a streaming part for as
    // long as the test wants one.
    answer->send("data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"在的，我一直\"}}]}\n\n");
    // Filled by the polling lambda and used later to see whether this very view was destroyed.
    QPointer<room_screens::RoomChatView> view;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        view = page.findChild<room_screens::RoomChatView *>();
        return view && view->isVisible() && view->streamingPart();
    }, 3000));

    page.selectPanel(QStringLiteral("日记"));
    EXPECT_FALSE(view->isVisible());
    page.selectPanel(QStringLiteral("聊天"));
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(page.findChildren<room_screens::RoomChatView *>().size(), 1);

    page.resize(420, 820);
    // No event loop runs between the resize and this line, so the old view has to be deleted
    // within the resize; a deleteLater() would fail here.
    EXPECT_FALSE(view);
    auto *touch = page.findChild<room_screens::RoomChatView *>();
    ASSERT_TRUE(touch);
    EXPECT_TRUE(touch->isVisible());

    answer->send("data: [DONE]\n\n");
    answer->end();
    // The turn is awaited so that no send is left suspended when the rig is torn down.
    test_support::waitFor(std::move(turn));
}

// The touch layout's tools button shows a chat bubble and the settings buttons of both layouts a
// gear, in the ink of the theme in force, also after a switch; the glass around them follows too.
TEST(RoomPage, ButtonsOverTheStageTakeTheirIconsAndColoursFromTheTheme)
{
    // Declared before the rig, so its destructor runs after the page and window are gone.
    test_support::PlainLookAfterwards plain;
    core::applySiteTheme(core::siteTheme(false, core::SiteSeason::Spring));
    PageRig rig;
    room_screens::RoomPage &page = rig.build({420, 820});
    // The switch comes after the page is built, so icons drawn once at construction would still
    // carry the old ink and fail.
    core::applySiteTheme(core::siteTheme(true, core::SiteSeason::Spring));
    QTest::qWait(10);
    const QColor ink = core::SitePalette(core::SiteSeason::Spring, true).ink();
    struct Row
    {
        const char *button;
        const char *icon;
    };
    // Both layouts' settings buttons are looked up, although the page is in its touch layout, so
    // the hidden one must follow the theme too.
    for (const Row row : {Row{"room-tools-button", "message"}, Row{"room-mobile-settings-button", "settings"},
                          Row{"room-settings-button", "settings"}}) {
        SCOPED_TRACE(row.button);
        auto *button = page.findChild<QAbstractButton *>(QString::fromLatin1(row.button));
        ASSERT_TRUE(button);
        const QSize size = button->iconSize();
        const qreal ratio = button->devicePixelRatioF();
        // QImage equality needs the same size and format as well as the same pixels, hence the
        // screen ratio and the conversion.
        const QImage shown = button->icon().pixmap(size, ratio).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(shown, site_shell::siteIconImage(QString::fromLatin1(row.icon), size.width(), ratio, ink));
    }
    auto *tools = page.findChild<QWidget *>(QStringLiteral("room-tools-button"));
    // Samples the glass near the left edge at half height, not the icon. Lightness runs from 0 to
    // 255, so below 80 means a dark circle.
    const QColor circle = tools->grab().toImage().pixelColor(6, tools->height() / 2);
    EXPECT_LT(circle.lightness(), 80) << circle.name().toStdString();
}

// Every row of the touch layout's tools menu is 48 high, also under the site's sheet, whose menu
// rows are smaller.
TEST(RoomPage, ToolsMenuRowsAreFortyEightHigh)
{
    test_support::PlainLookAfterwards plain;
    core::applySiteTheme(core::siteTheme(false, core::SiteSeason::Spring));
    PageRig rig;
    room_screens::RoomPage &page = rig.build({420, 820});
    QMenu *menu = page.toolsMenu();
    // popup() returns at once, unlike exec(), so the test can go on and measure the rows while the
    // menu is open.
    menu->popup(QPoint(0, 0));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    // Separators are actions too and would be measured like the rest.
    for (QAction *action : menu->actions()) {
        SCOPED_TRACE(action->text().toStdString());
        EXPECT_EQ(menu->actionGeometry(action).height(), 48);
    }
    menu->close();
}

// The history dialog opens from the desktop button, enabled once the scope has stored turns, and
// from the touch layout's menu.
TEST(RoomPage, HistoryDialogOpensFromTheButtonAndTheMenu)
{
    PageRig rig;
    rig.start(rig.directSettings());
    // The answer is scripted before the send, which is what gives the scope its first stored turn.
    rig.provider.answer("/v1/chat/completions", test_support::FakeModelProvider::stream(QStringLiteral("openai"), {QStringLiteral("你好呀。")}));
    room_screens::RoomPage &page = rig.build();
    auto *button = page.findChild<QToolButton *>(QStringLiteral("room-history-button"));
    ASSERT_TRUE(button);
    EXPECT_FALSE(button->isEnabled());
    rig.send(QStringLiteral("你好"));
    ASSERT_TRUE(button->isEnabled());

    // Waits up to two seconds for a visible history dialog and returns the last match, or null if
    // there was none. The wait's own result is dropped because the caller asserts on the pointer.
    const auto openDialog = [&] {
        QDialog *found = nullptr;
        static_cast<void>(QTest::qWaitFor([&] {
            found = rig.window->findChild<QDialog *>(QStringLiteral("room-history"));
            return found && found->isVisible();
        }, 2000));
        return found;
    };
    button->click();
    QPointer<QDialog> dialog = openDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->width(), 580);
    EXPECT_TRUE(dialog->findChild<room_screens::RoomChatHistoryView *>());
    dialog->findChild<QToolButton *>(QStringLiteral("room-history-close"))->click();
    // The dialog has to be destroyed, not just hidden: the second one has the same object name,
    // and a leftover could be found in its place.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog; }, 2000));

    page.resize(420, 820);
    QAction *row = rig.menuRow(QStringLiteral("查看对话开头"));
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->isEnabled());
    row->trigger();
    dialog = openDialog();
    ASSERT_TRUE(dialog);
    dialog->reject();
}

// Ending from the footer's book button with a diary closes the one dialog and lands on the diary
// tab; the follow-up must not ask again.
TEST(RoomPage, EndingWithADiaryFromTheFooterLandsOnTheDiaryTab)
{
    PageRig rig;
    rig.start(rig.directSettings());
    rig.provider.answer("/v1/chat/completions", test_support::FakeModelProvider::stream(QStringLiteral("openai"), {QStringLiteral("你好呀。")}));
    room_screens::RoomPage &page = rig.build();
    rig.send(QStringLiteral("你好"));
    // Set after the first send has used its reply, so this text answers the request for the diary.
    rig.provider.answer("/v1/chat/completions",
                        test_support::FakeModelProvider::stream(QStringLiteral("openai"), {QStringLiteral("今天和对方聊了很久，海风很轻，我们约好下次一起去看灯塔。心里暖暖的。")}));
    auto *end = page.findChild<QToolButton *>(QStringLiteral("room-footer-end"));
    ASSERT_TRUE(end);
    end->click();
    // Collects the visible end dialogs of the whole application, so a second one is noticed
    // wherever it is parented.
    const auto shownDialogs = [] {
        QList<room_screens::RoomEndDialog *> shown;
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<room_screens::RoomEndDialog *>(widget); dialog && dialog->isVisible())
                shown.append(dialog);
        return shown;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownDialogs().size() == 1; }, 2000));
    shownDialogs().first()->writeButton()->click();
    // The tab changes after the diary has been written, which takes a model reply and storage
    // work, hence the long limit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.panel() == QStringLiteral("日记"); }, 10000));
    // Gives a repeated question time to appear before the test states that there is none.
    QTest::qWait(50);
    EXPECT_TRUE(shownDialogs().isEmpty());
    EXPECT_TRUE(rig.controller->history().isEmpty());
}

// Without an agent in the build the tab shows its placeholder, and the window still closes at once.
TEST(RoomPage, AgentTabWithoutAnAgentShowsItsPlaceholder)
{
    PageRig rig;
    // Must be set before build(), which reads it while filling the options.
    rig.withoutAgent = true;
    room_screens::RoomPage &page = rig.build();
    page.selectPanel(QStringLiteral("Agent"));
    EXPECT_EQ(page.agent(), nullptr);
    auto *note = page.findChild<QLabel *>(QStringLiteral("room-agent-unavailable"));
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), QStringLiteral("Agent 在此版本中不可用"));
    rig.window->close();
    EXPECT_FALSE(rig.window->isVisible());
}

} // namespace
