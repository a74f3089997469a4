/*
 * Drives the panel and its parts with scripted events, clicks and fake services, then reads the
 * result back from child widgets found by object name. In most panel tests PanelRig has no model,
 * so no engine interferes: an event goes to the controller's receive, the panel redraws from the
 * controller's entries, and rows are looked up by a key made from the event id. Redraws are not
 * immediate, which is why a short wait comes between an event and its checks. A redraw may also
 * replace a row's widget, so rows are looked up again afterwards. The timeline view, activity line
 * and approval card are also tested alone.
 */
#include "agent_panel_fixture.h"
#include "agent/panel/agent_activity_line.h"
#include "agent/panel/agent_approval_card.h"
#include "agent/panel/agent_panel.h"
#include "agent/panel/agent_timeline_view.h"
#include "app_harness.h"
#include "articles/article_image_view.h"
#include "articles/article_media_widgets.h"
#include "articles/native_rich_text.h"

#include "core/app_context.h"
#include "core/appearance/locale_controller.h"
#include "core/window/snack_bar_host.h"
#include "fake_clock.h"
#include "fake_desktop_services.h"
#include "printers.h"
#include "room_screens/page/room_page.h"
#include "room_controller_rig.h"
#include "shell/site_navigator.h"
#include "wait_for.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace agent {
namespace {

using core::Json;

TEST(AgentPanel, DrawsToolRowsAndHidesWhatTheTimelineLeavesOut)
{
    PanelRig rig;
    EXPECT_FALSE(rig.agent.isBusy());
    // The tab, line break and blanks inside the command must shrink to one blank in the title,
    // which has a single line.
    const Json arguments{{"arguments", {{"command", "make\t\n  all"}}}};
    rig.receive("toolStart", QStringLiteral("command"), "t1", arguments);
    rig.receive("toolResult", QStringLiteral("command"), "t1", Json{{"state", "failed"}, {"output", "no rule"}});
    // This call never gets a result. As the agent is idle, its row must read as stopped rather
    // than running.
    rig.receive("toolStart", QStringLiteral("fs_read"), "t2", Json{{"arguments", {{"path", "a.txt"}}}});
    // A result without a preceding start still gets a row. With no arguments, its title is the
    // tool's label alone.
    rig.receive("toolResult", QStringLiteral("mcp_search"), "t3", Json{{"state", "declined"}});
    // The argument is longer than a title may show: of its 200 characters 160 stay, followed by an
    // ellipsis. A result that names no state counts as completed.
    rig.receive("toolResult", QStringLiteral("publish"), "t4", Json{{"arguments", {{"id", std::string(200, 'x')}}}});
    // This entry and the next two must leave no row: a discarded reply, a reply without text and
    // the end marker.
    rig.receive("assistant", QStringLiteral("hidden"), "a1", Json{{"discarded", true}});
    rig.receive("assistant", QString(), "a2");
    rig.receive("done", QStringLiteral("done"));
    rig.receive("assistant", QStringLiteral("thinking aloud"), "a3", Json{{"kind", "commentary"}});
    QTest::qWait(50);

    // Nine events make five rows: the start and result of t1 share one, and three events are
    // hidden.
    EXPECT_EQ(rig.panel.timeline()->rowCount(), 5);
    struct Case
    {
        const char *key;
        QString title;
        const char *status;
    };
    const Case cases[] = {
        {"agent-event-t1", QStringLiteral("运行命令 · make all"), "操作失败"},
        {"agent-event-t2", QStringLiteral("读取文件 · a.txt"), "操作已停止"},
        {"agent-event-t3", QStringLiteral("调用 MCP 工具"), "操作已拒绝"},
        {"agent-event-t4", QStringLiteral("执行站内操作 · ") + QString(160, u'x') + QStringLiteral("…"), "操作完成"},
    };
    for (const Case &expected : cases) {
        SCOPED_TRACE(expected.key);
        const QWidget *row = rig.row(QString::fromLatin1(expected.key));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(rig.labelText(row, "agent-tool-title"), expected.title);
        EXPECT_EQ(rig.labelText(row, "agent-tool-status"), QString::fromUtf8(expected.status));
    }
    // The commentary is a paragraph, not a reply bubble.
    const QWidget *commentary = rig.row(QStringLiteral("agent-event-a3"));
    ASSERT_NE(commentary, nullptr);
    EXPECT_EQ(rig.labelText(commentary, "agent-paragraph"), QStringLiteral("thinking aloud"));
    EXPECT_EQ(commentary->findChild<QWidget *>(QStringLiteral("agent-reply")), nullptr);
}

TEST(AgentPanel, EmptyStateOpensTheEditorUntilTheTimelineHasAnEntry)
{
    PanelRig rig;
    auto *empty = rig.panel.findChild<QWidget *>(QStringLiteral("agent-empty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_FALSE(rig.panel.timeline()->isVisible());
    // The button goes through the navigation callback given to the panel; the rig only records the
    // path, so no page opens.
    QTest::mouseClick(rig.panel.findChild<QPushButton *>(QStringLiteral("agent-open-editor")), Qt::LeftButton);
    EXPECT_EQ(rig.navigated, QStringList{QStringLiteral("/editor")});

    // A hidden entry alone keeps the empty state.
    rig.receive("done", QStringLiteral("done"));
    QTest::qWait(20);
    EXPECT_TRUE(empty->isVisible());
    rig.receive("user", QStringLiteral("task"));
    QTest::qWait(20);
    EXPECT_FALSE(empty->isVisible());
    EXPECT_TRUE(rig.panel.timeline()->isVisible());
}

TEST(AgentPanel, ExpandedToolRowsSurviveRedrawsAndShowTheMergedData)
{
    PanelRig rig;
    rig.receive("toolStart", QStringLiteral("command"), "t1", Json{{"arguments", {{"command", "ls"}}}, {"who", "start"}});
    // The same id merges this result into the start's entry. The result wins where both set a key,
    // so "who" becomes "result", while the arguments given only by the start remain.
    rig.receive("toolResult", QStringLiteral("command"), "t1", Json{{"who", "result"}});
    QTest::qWait(20);
    QWidget *row = rig.row(QStringLiteral("agent-event-t1"));
    ASSERT_NE(row, nullptr);
    // The data label is not built until the row is expanded, so its absence shows the collapsed
    // state.
    EXPECT_EQ(row->findChild<QLabel *>(QStringLiteral("agent-tool-data")), nullptr);
    QTest::mouseClick(row->findChild<QToolButton *>(QStringLiteral("agent-row-toggle")), Qt::LeftButton);

    // An unrelated entry forces a redraw. The expanded state must belong to the entry's key, not
    // to the widget that was clicked.
    rig.receive("info", QStringLiteral("later"));
    QTest::qWait(20);
    row = rig.row(QStringLiteral("agent-event-t1"));
    ASSERT_NE(row, nullptr);
    const QString data = rig.labelText(row, "agent-tool-data");
    EXPECT_TRUE(data.contains(QStringLiteral("\"who\": \"result\""))) << data.toStdString();
    EXPECT_TRUE(data.contains(QStringLiteral("\"command\": \"ls\""))) << data.toStdString();
}

TEST(AgentPanel, DiffRowsShowBothSidesAndOfferUndoOnlyForDrafts)
{
    PanelRig rig;
    rig.receive("diff", QStringLiteral("notes.md"), "d1", Json{{"before", "old line"}, {"after", "new line"}});
    // The article id is what makes this a draft with an undo button. There is no "before", so the
    // old side shows a bare minus sign.
    rig.receive("diff", QStringLiteral("文章草稿"), "d2", Json{{"articleId", "a1"}, {"after", "标题"}});
    QTest::qWait(20);
    struct Case
    {
        const char *key;
        bool undo;
        QStringList sides;
    };
    const Case cases[] = {
        {"agent-event-d1", false, {QStringLiteral("\u2212 old line"), QStringLiteral("+ new line")}},
        {"agent-event-d2", true, {QStringLiteral("\u2212 "), QStringLiteral("+ 标题")}},
    };
    for (const Case &expected : cases) {
        SCOPED_TRACE(expected.key);
        QWidget *row = rig.row(QString::fromLatin1(expected.key));
        ASSERT_NE(row, nullptr);
        QTest::mouseClick(row->findChild<QToolButton *>(QStringLiteral("agent-row-toggle")), Qt::LeftButton);
        QTest::qWait(20);
        // Expanding can rebuild the row, so the earlier pointer must not be used any more.
        row = rig.row(QString::fromLatin1(expected.key));
        ASSERT_NE(row, nullptr);
        QStringList sides;
        for (const QLabel *label : row->findChildren<QLabel *>()) {
            // Picks the two sides out of the row's labels by their first character. The old side
            // starts with U+2212, the typographic minus, not with the ASCII hyphen.
            if (label->text().startsWith(u'+') || label->text().startsWith(QChar(0x2212)))
                sides.append(label->text());
        }
        EXPECT_EQ(sides, expected.sides);
        auto *undo = row->findChild<QPushButton *>(QStringLiteral("agent-undo-article"));
        EXPECT_EQ(undo != nullptr, expected.undo);
        if (undo) {
            EXPECT_TRUE(undo->isEnabled());
        }
    }
}

TEST(AgentPanel, ComposerKeepsBlanksAndTheErrorLineYieldsToAnEqualErrorEvent)
{
    PanelRig rig;
    auto *input = rig.panel.findChild<QPlainTextEdit *>(QStringLiteral("agent-input"));
    auto *send = rig.panel.findChild<QToolButton *>(QStringLiteral("agent-send"));
    auto *error = rig.panel.findChild<QLabel *>(QStringLiteral("agent-error"));
    ASSERT_TRUE(input && send && error);

    // Text made only of white space is not a task: sending it must neither clear the input nor
    // reach the controller, which would answer with an error.
    input->setPlainText(QStringLiteral("  \n\t "));
    QTest::mouseClick(send, Qt::LeftButton);
    EXPECT_EQ(input->toPlainText(), QStringLiteral("  \n\t "));
    EXPECT_TRUE(rig.agent.error().isEmpty());

    // Without a model the controller answers the task with its error.
    input->setPlainText(QStringLiteral("  fix it  "));
    QTest::mouseClick(send, Qt::LeftButton);
    // The input is emptied as soon as the task is handed over, before the controller's answer is
    // known.
    EXPECT_TRUE(input->toPlainText().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.agent.error().isEmpty(); }, 2000));
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), rig.agent.error());

    // One extra full stop makes the texts differ, so the error line stays. Once the timeline holds
    // exactly the same message, the line would only repeat it and hides.
    rig.receive("error", rig.agent.error() + u'.');
    QTest::qWait(20);
    EXPECT_TRUE(error->isVisible());
    rig.receive("error", rig.agent.error());
    QTest::qWait(20);
    EXPECT_FALSE(error->isVisible());
}

TEST(AgentPanel, StopsFollowingOnceScrolledAwayAndBuildsOnlyTheRowsInView)
{
    PanelRig rig;
    // These entries have no id; the rig moves its clock by a millisecond for each, which keeps
    // their rows distinct.
    for (int index = 0; index < 300; ++index)
        rig.receive("user", QStringLiteral("task %1").arg(index), "");
    QTest::qWait(50);
    AgentTimelineView *view = rig.panel.timeline();
    EXPECT_EQ(view->distanceToEnd(), 0);
    // The bound is loose on purpose: it depends on the row height, but must stay far below the 300
    // rows that exist.
    EXPECT_LT(view->builtRowCount(), 60);
    EXPECT_FALSE(rig.panel.showsLatest());

    // The user scrolls up by 100 px: the panel stops following.
    view->verticalScrollBar()->triggerAction(QAbstractSlider::SliderMove);
    // setValue alone emits no actionTriggered, so the SliderMove before it marks the move as the
    // user's. A position exactly kFollowDistance short of the end is already far enough to stop
    // following.
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() - AgentPanel::kFollowDistance);
    EXPECT_FALSE(rig.panel.isFollowing());
    // A new row at the bottom raises the scroll bar's maximum, but the value must stay, or the
    // text being read would move away.
    const int held = view->verticalScrollBar()->value();
    rig.receive("user", QStringLiteral("one more"));
    QTest::qWait(50);
    EXPECT_EQ(view->verticalScrollBar()->value(), held);
    EXPECT_TRUE(rig.panel.showsLatest());
    auto *latest = rig.panel.findChild<QPushButton *>(QStringLiteral("agent-latest"));
    ASSERT_NE(latest, nullptr);
    EXPECT_TRUE(latest->isVisible());

    // The button both jumps to the end and resumes following; the next entry proves the second
    // part, since the view ends at the bottom again without another click.
    QTest::mouseClick(latest, Qt::LeftButton);
    QTest::qWait(50);
    EXPECT_FALSE(latest->isVisible());
    EXPECT_EQ(view->distanceToEnd(), 0);
    rig.receive("user", QStringLiteral("and another"));
    QTest::qWait(50);
    EXPECT_EQ(view->distanceToEnd(), 0);
}

TEST(AgentPanel, ShowsOnlyTheFirstPendingApprovalAndPassesTheAnswer)
{
    PanelRig rig;
    // Neither task is awaited yet, so two approvals are pending at the same time and the panel has
    // to pick the older one.
    QCoro::Task<bool> first = rig.agent.approve(AgentApproval{QStringLiteral("fs_write"), QStringLiteral("写入文件"),
                                                              Json{{"path", "a.txt"}}});
    QCoro::Task<bool> second = rig.agent.approve(AgentApproval{QStringLiteral("command"), QStringLiteral("运行命令"),
                                                               Json{{"command", "ls"}}});
    QTest::qWait(20);
    // Searched again on each call, because answering one approval replaces the card and a kept
    // pointer would go stale.
    auto cards = [&] { return rig.panel.findChildren<AgentApprovalCard *>(); };
    ASSERT_EQ(cards().size(), 1);
    EXPECT_EQ(rig.labelText(cards().first(), "agent-approval-name"), QStringLiteral("fs_write"));

    QTest::mouseClick(cards().first()->findChild<QPushButton *>(QStringLiteral("agent-approval-decline")), Qt::LeftButton);
    // The decision travels back as the result of the waiting task: false for declined, and true
    // for the approval allowed below.
    EXPECT_FALSE(test_support::waitFor(std::move(first)));
    QTest::qWait(20);
    ASSERT_EQ(cards().size(), 1);
    EXPECT_EQ(rig.labelText(cards().first(), "agent-approval-name"), QStringLiteral("command"));
    QTest::mouseClick(cards().first()->findChild<QPushButton *>(QStringLiteral("agent-approval-allow")), Qt::LeftButton);
    EXPECT_TRUE(test_support::waitFor(std::move(second)));
    QTest::qWait(20);
    EXPECT_TRUE(cards().isEmpty());
}

TEST(AgentPanel, RepliesFetchNothingRemoteAndOpenOnlyWebLinks)
{
    PanelRig rig;
    QTcpServer server;
    // Stands in for the remote host. An attempt to load the picture or the video would connect
    // here and be counted.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    int connections = 0;
    QObject::connect(&server, &QTcpServer::newConnection, [&] { ++connections; });
    const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
    auto launcher = std::make_shared<platform_fakes::FakeUrlLauncher>();
    core::AppContext context;
    context.services.urlLauncher = launcher;
    // Installed before the reply arrives, so that its widgets can find the fake launcher through
    // the panel.
    core::AppContext::install(&rig.panel, &context);

    // One arg call fills both places of %1, so the Markdown picture and the HTML video point to
    // the same counting server.
    rig.receive("assistant", QStringLiteral("see ![chart](%1/chart.png)\n\n<video src=\"%1/v.mp4\"></video>").arg(origin), "r1");
    // Longer than the usual wait, since a fetch needs time to show up and the check is that none
    // does.
    QTest::qWait(300);
    QWidget *row = rig.row(QStringLiteral("agent-event-r1"));
    ASSERT_NE(row, nullptr);
    auto *reply = row->findChild<articles::NativeRichText *>(QStringLiteral("agent-reply"));
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(connections, 0);
    // No image view may be built at all, as that is the widget that would show the remote picture;
    // an attachment card is expected in the reply instead.
    EXPECT_TRUE(row->findChildren<articles::ArticleImageView *>().isEmpty());
    EXPECT_FALSE(row->findChildren<articles::ArticleAttachmentCard *>().isEmpty());

    // The script link is refused by the return value, and the exact list of opened addresses below
    // confirms that it never reached the launcher.
    EXPECT_FALSE(reply->open(QStringLiteral("javascript:alert(1)")));
    EXPECT_TRUE(reply->open(QStringLiteral("https://example.org/a?b=1")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !launcher->opened.isEmpty(); }, 2000));
    EXPECT_EQ(launcher->opened, QList<QUrl>{QUrl(QStringLiteral("https://example.org/a?b=1"))});
    QTest::qWait(50);
    EXPECT_EQ(connections, 0);
}

TEST(AgentPanel, AStreamedReplyTakesItsNewTextInPlaceAndAnyOtherChangeBuildsItAgain)
{
    PanelRig rig;
    rig.receive("assistant", QStringLiteral("第一段"), "r1");
    QTest::qWait(50);
    QWidget *row = rig.row(QStringLiteral("agent-event-r1"));
    ASSERT_NE(row, nullptr);
    auto *reply = row->findChild<articles::NativeRichText *>(QStringLiteral("agent-reply"));
    ASSERT_NE(reply, nullptr);
    const int before = row->height();

    const QString longer = QStringLiteral("第一段\n\n- 一\n- 二\n- 三\n- 四");
    // The same id with a longer text is what streaming looks like. Both the row and the reply
    // widget must be the same objects afterwards.
    rig.receive("assistant", longer, "r1");
    QTest::qWait(50);
    EXPECT_EQ(rig.row(QStringLiteral("agent-event-r1")), row);
    EXPECT_EQ(row->findChild<articles::NativeRichText *>(QStringLiteral("agent-reply")), reply);
    EXPECT_EQ(reply->config().source, longer);
    // The row is measured again: the list below it moves down.
    EXPECT_GT(row->height(), before);

    // The text is unchanged, but the new flag needs another label in the row, which a text update
    // cannot add, so the row is built anew.
    rig.receive("assistant", longer, "r1", core::Json{{"interrupted", true}});
    QTest::qWait(50);
    QWidget *rebuilt = rig.row(QStringLiteral("agent-event-r1"));
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_NE(rebuilt, row);
    EXPECT_NE(rebuilt->findChild<QLabel *>(QStringLiteral("agent-interrupted")), nullptr);
}

// Records what the panel shows on the snack bar.
struct SnackBars final : core::SnackBarHost
{
    void showSnackBar(const QString &text) override { shown.append(text); }
    QStringList shown;
};

TEST(AgentPanel, AFailedFolderChoiceReachesTheSnackBar)
{
    PanelRig rig;
    auto dialogs = std::make_shared<platform_fakes::FakeFileDialogs>();
    // Answers for two dialogs in turn: a folder that doesn't exist, then an empty list, which
    // stands for a cancelled dialog.
    dialogs->answers = {{rig.folder.filePath(QStringLiteral("missing"))}, {}};
    SnackBars snackBars;
    core::AppContext context;
    context.services.fileDialogs = dialogs;
    context.snackBars = &snackBars;
    core::AppContext::install(&rig.panel, &context);

    auto *folder = rig.panel.findChild<QPushButton *>(QStringLiteral("agent-folder"));
    ASSERT_NE(folder, nullptr);
    QTest::mouseClick(folder, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !snackBars.shown.isEmpty(); }, 2000));
    EXPECT_FALSE(snackBars.shown.first().isEmpty());
    ASSERT_EQ(dialogs->requests.size(), 1);
    EXPECT_EQ(dialogs->requests.first().acceptLabel, QStringLiteral("选择工作目录"));
    EXPECT_TRUE(dialogs->requests.first().initialDirectory.isEmpty());

    // A cancelled dialog changes nothing.
    const QString workspace = rig.agent.workspace();
    QTest::mouseClick(folder, Qt::LeftButton);
    QTest::qWait(50);
    // The second request shows that the dialog did open again; the snack bar count stays at one
    // because cancelling is not an error.
    EXPECT_EQ(dialogs->requests.size(), 2);
    EXPECT_EQ(snackBars.shown.size(), 1);
    EXPECT_EQ(rig.agent.workspace(), workspace);
}

TEST(AgentPanel, ReadsInTheInterfaceLanguageAndFollowsItsChange)
{
    struct Case
    {
        const char *language;
        const char *title;
        const char *stopped;
        const char *latest;
        const char *folder;
    };
    const Case cases[] = {
        {"en", "Read file · a.txt", "Operation stopped", "View latest progress", "Choose workspace"},
        {"ja", "ファイルを読み取り · a.txt", "操作を停止しました", "最新の進捗を表示", "作業フォルダを選択"},
        {"zh", "读取文件 · a.txt", "操作已停止", "查看最新进展", "选择工作目录"},
    };
    PanelRig rig;
    // The outer rig holds the panel and the agent; its inner rig owns the storage that the
    // language setting is kept in.
    core::LocaleController locale(rig.rig.storage);
    core::AppContext context;
    context.locale = &locale;
    QWidget host;
    core::AppContext::install(&host, &context);
    // A second panel on the same controller. It is built after the context is installed on its
    // parent, where it finds the locale. It is also declared after the host and so destroyed
    // first; otherwise the host would try to delete a child that lives on the stack.
    AgentPanel panel(rig.agent, {}, &host);
    host.resize(420, 800);
    host.show();
    // A start without a result gives the stopped status, which is translated; the declined result
    // below gives the one that is not.
    rig.receive("toolStart", QStringLiteral("fs_read"), "t1", Json{{"arguments", {{"path", "a.txt"}}}});
    rig.receive("toolResult", QStringLiteral("command"), "t2", Json{{"state", "declined"}});
    QTest::qWait(20);
    // The language changes while the panel is open.
    for (const Case &expected : cases) {
        SCOPED_TRACE(expected.language);
        ASSERT_TRUE(test_support::waitFor(locale.setLanguage(QString::fromLatin1(expected.language))));
        QTest::qWait(20);
        // No new events arrive between the languages, so the texts can change only because the
        // panel redraws on the language change itself.
        const QWidget *started = panel.timeline()->rowWidget(QStringLiteral("agent-event-t1"));
        EXPECT_EQ(rig.labelText(started, "agent-tool-title"), QString::fromUtf8(expected.title));
        EXPECT_EQ(rig.labelText(started, "agent-tool-status"), QString::fromUtf8(expected.stopped));
        // The one status the catalogue leaves out reads in Chinese everywhere.
        const QWidget *declined = panel.timeline()->rowWidget(QStringLiteral("agent-event-t2"));
        EXPECT_EQ(rig.labelText(declined, "agent-tool-status"), QStringLiteral("操作已拒绝"));
        EXPECT_EQ(panel.findChild<QPushButton *>(QStringLiteral("agent-latest"))->text(), QString::fromUtf8(expected.latest));
        EXPECT_EQ(panel.findChild<QPushButton *>(QStringLiteral("agent-folder"))->text(), QString::fromUtf8(expected.folder));
    }
}

TEST(AgentTimelineView, KeepsUnchangedRowsAndDropsEveryOther)
{
    AgentTimelineView view;
    view.resize(300, 400);
    int built = 0;
    view.setBuilder([&](int index, QWidget *parent) {
        ++built;
        auto *label = new QLabel(QString::number(index), parent);
        label->setFixedHeight(30);
        return label;
    });
    view.show();
    // Each row is a key and a revision, and a widget is kept only while both match. The key "b"
    // appears twice, which the view must bear. Four rows of 30 px fit into 400 px, so each is
    // built at once.
    view.setRows({{"a", "1"}, {"b", "1"}, {"b", "1"}, {"c", "1"}});
    EXPECT_EQ(built, 4);
    QWidget *first = view.rowWidget(QStringLiteral("a"));
    ASSERT_NE(first, nullptr);

    // "a" unchanged keeps its widget; "c" changed is built again; one "b" and "c" go.
    view.setRows({{"a", "1"}, {"b", "1"}, {"c", "2"}});
    EXPECT_EQ(view.rowWidget(QStringLiteral("a")), first);
    // Only the changed "c" was built, taking the count from 4 to 5; "a" and the remaining "b" kept
    // their widgets.
    EXPECT_EQ(built, 5);
    // Dropped widgets are removed by deferred deletion, and no event loop runs here, so the
    // pending deletions are carried out by hand before the children are counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(view.viewport()->findChildren<QLabel *>(Qt::FindDirectChildrenOnly).size(), 3);
    view.setRows({});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(view.viewport()->findChildren<QLabel *>(Qt::FindDirectChildrenOnly).isEmpty());
}

TEST(AgentTimelineView, UpdatesChangedRowsInPlaceWhereTheUpdaterCan)
{
    AgentTimelineView view;
    view.resize(300, 400);
    int built = 0;
    QStringList updated;
    view.setBuilder([&](int index, QWidget *parent) {
        ++built;
        auto *label = new QLabel(QString::number(index), parent);
        // The second row is 2000 px high in a view of 400 px, which pushes the third out of range
        // and leaves it without a widget.
        label->setFixedHeight(index == 1 ? 2000 : 30);
        return label;
    });
    view.setUpdater([&](int index, QWidget *row) {
        // The label still carries the index written by the builder, so this list records which
        // rows were offered for an update.
        updated.append(static_cast<QLabel *>(row)->text());
        // True means the row has taken the change in place; false asks the view to build it again.
        return index == 0;
    });
    view.show();
    view.setRows({{"a", "1"}, {"b", "1"}, {"c", "1"}});
    ASSERT_EQ(built, 2) << "the third row starts out of range";
    QWidget *first = view.rowWidget(QStringLiteral("a"));
    QWidget *second = view.rowWidget(QStringLiteral("b"));

    // "a" is updated in place, "b" declines and is built again, "c" has no widget to update.
    view.setRows({{"a", "2"}, {"b", "2"}, {"c", "2"}});
    EXPECT_EQ(updated, (QStringList{QStringLiteral("0"), QStringLiteral("1")}));
    EXPECT_EQ(view.rowWidget(QStringLiteral("a")), first);
    EXPECT_NE(view.rowWidget(QStringLiteral("b")), second);
    // Only "b" was built again, so the count goes from 2 to 3. The third row has a new revision
    // but still lies out of range.
    EXPECT_EQ(built, 3);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(view.viewport()->findChildren<QLabel *>(Qt::FindDirectChildrenOnly).size(), 2);
}

TEST(AgentActivityLine, CountsFromTheStartAndTicksOnItsOwn)
{
    test_support::FakeClock clock{1'741'064'767'089'000};
    AgentActivityLine line(clock);
    line.show();
    // The start is given in microseconds since the epoch, the same unit the clock reports.
    const qint64 start = clock.microsecondsSinceEpoch();
    line.setActivity(QStringLiteral("正在执行工具"), start);
    auto *elapsed = line.findChild<QLabel *>(QStringLiteral("agent-activity-elapsed"));
    ASSERT_NE(elapsed, nullptr);
    EXPECT_EQ(elapsed->text(), QStringLiteral("0:00"));
    EXPECT_EQ(line.label(), QStringLiteral("正在执行工具"));

    // Only the line's own timer moves the shown time.
    clock.advanceMilliseconds(65'000);
    // Moving the fake clock notifies nobody, so the label is still at its old value right after
    // the jump of 65 seconds.
    EXPECT_EQ(elapsed->text(), QStringLiteral("0:00"));
    // The real wait only has to cover a tick of the line's timer; the text then comes from the
    // fake clock, 65 seconds reading as 1:05.
    EXPECT_TRUE(QTest::qWaitFor([&] { return elapsed->text() == QStringLiteral("1:05"); }, 3000));
    // A start in the future (a clock set back) reads as nothing elapsed.
    line.setActivity(QStringLiteral("正在整理结果"), clock.microsecondsSinceEpoch() + 5'000'000);
    // The start lies 5,000,000 microseconds, or 5 seconds, ahead of the clock; the negative
    // difference must be shown as zero.
    EXPECT_EQ(elapsed->text(), QStringLiteral("0:00"));
    EXPECT_EQ(line.label(), QStringLiteral("正在整理结果"));
}

TEST(AgentApprovalCard, OpensTheDraftAndShowsThePicture)
{
    struct Case
    {
        Json arguments;
        const char *path;
    };
    // The blank and the slash must be escaped, so that the id stays one query value. An empty id,
    // a missing one and one that is not a string open the editor without a query.
    const Case cases[] = {
        {Json{{"id", "a b/c"}}, "/editor?id=a%20b%2Fc"},
        {Json{{"id", ""}}, "/editor"},
        {Json::object(), "/editor"},
        {Json{{"id", 5}}, "/editor"},
    };
    for (const Case &expected : cases) {
        SCOPED_TRACE(core::jsonDump(expected.arguments));
        AgentApprovalCard card(AgentApproval{QStringLiteral("article_publish"), QStringLiteral("发布"), expected.arguments});
        QStringList paths;
        // The card only emits the path; whoever holds it decides where to go, so the test needs no
        // navigator.
        QObject::connect(&card, &AgentApprovalCard::navigate, [&](const QString &path) { paths.append(path); });
        QTest::mouseClick(card.findChild<QPushButton *>(QStringLiteral("agent-approval-preview")), Qt::LeftButton);
        EXPECT_EQ(paths, QStringList{QString::fromLatin1(expected.path)});
    }

    QTemporaryDir folder;
    const QString picture = folder.filePath(QStringLiteral("p.png"));
    // Twice as wide as high, and expected to be shown at exactly the card's image height.
    QImage image(800, 400, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(picture));
    const QString broken = folder.filePath(QStringLiteral("broken.png"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The name ends in .png but the content can't be decoded, so the card must fall back to a text
    // instead of an empty picture.
    file.write("not a picture");
    file.close();
    for (const QString &path : {picture, broken}) {
        SCOPED_TRACE(path.toStdString());
        const Json arguments{{"mime", "image/png"}, {"previewPath", core::toUtf8(path)}};
        AgentApprovalCard card(AgentApproval{QStringLiteral("attachment_upload"), QStringLiteral("上传"), arguments});
        const auto *shown = card.findChild<QLabel *>(QStringLiteral("agent-approval-image"));
        ASSERT_NE(shown, nullptr);
        if (path == picture) {
            // The device independent size keeps the check valid on screens with a higher pixel
            // ratio, where the pixmap itself has more pixels.
            EXPECT_EQ(shown->pixmap().deviceIndependentSize().height(), AgentApprovalCard::kImageHeight);
        } else {
            EXPECT_EQ(shown->text(), QStringLiteral("图片暂不可用"));
        }
    }
    // Only pictures have a preview.
    AgentApprovalCard text(AgentApproval{QStringLiteral("attachment_upload"), QStringLiteral("上传"),
                                         Json{{"mime", "text/plain"}, {"previewPath", core::toUtf8(picture)}}});
    // The preview path names the valid picture from above, so it is the MIME type alone that rules
    // the preview out.
    EXPECT_EQ(text.findChild<QLabel *>(QStringLiteral("agent-approval-image")), nullptr);
}

} // namespace
} // namespace agent

namespace agent {
namespace {

// Opened from the keyboard focus a real click gives it, the room's engine list shows every item
// whole, with nothing to scroll.
TEST(AgentPanel, EngineListShowsEveryItemWhole)
{
    test_support::AppHarness app;
    auto *room = qobject_cast<room_screens::RoomPage *>(app.navigator()->currentPage());
    ASSERT_NE(room, nullptr);
    room->selectPanel(QStringLiteral("Agent"));
    app.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(app.window.get()));
    // Both engines are tried as the current one, because some styles place the popup according to
    // the current item.
    for (const int index : {0, 1}) {
        SCOPED_TRACE(index);
        auto *engine = room->findChild<QComboBox *>(QStringLiteral("agent-engine"));
        ASSERT_NE(engine, nullptr);
        engine->setCurrentIndex(index);
        engine->setFocus();
        QTest::mouseClick(engine, Qt::LeftButton);
        QAbstractItemView *view = engine->view();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible(); }, 2000));
        QTest::qWait(50);
        // A maximum of zero means that the list has no scroll range at all.
        EXPECT_EQ(view->verticalScrollBar()->maximum(), 0);
        for (int row = 0; row < engine->count(); ++row) {
            const QRect item = view->visualRect(engine->model()->index(row, 0));
            // visualRect is in viewport coordinates, so the two rectangles can be compared
            // directly; an item cut off by even a pixel fails.
            EXPECT_TRUE(view->viewport()->rect().contains(item)) << row << " at " << item.y() << "+" << item.height();
        }
        // Closed before the next round, so that its click opens the list afresh with the other
        // item current.
        engine->hidePopup();
    }
}

} // namespace
} // namespace agent
