/*
 * Exercises the memory manager window against a fake site and against guest memories kept on the
 * device. The fixture seeds one of the two stores, opens the manager, waits until it is no longer
 * busy and reads labels, cards and recorded requests. The tests cover paging and search,
 * overlapping loads, failed saves that can be retried, account changes while a dialog is open, and
 * which events cause a reload. An unfinished edit lives in the controller's workspace, so it
 * outlasts the manager and blocks a change of memory source until it is saved or cancelled.
 */
#include "core/failures.h"
#include "failure_text.h"
#include "fake_model_provider.h"
#include "printers.h"
#include "top_level_dialogs.h"
#include "room_controller_fixture.h"
#include "room_engine/room_workspace.h"
#include "settings/memory/room_memory_manager.h"
#include "settings/memory/room_record_editor.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

#include <gtest/gtest.h>

using core::Json;
using settings::RoomMemoryManager;
using test_support::FakeSite;
using test_support::answerConfirm;
using test_support::openDialog;

namespace {

// The content is built from the summary: "walks" becomes "walks, one cup a day", the text the
// detail test looks for.
Json record(const std::string &id, const char *type = "preference", const std::string &summary = "likes coffee")
{
    return Json{{"id", id}, {"type", type}, {"summary", summary}, {"content", summary + ", one cup a day"},
                {"importance", 0.5}, {"confidence", 0.8}, {"tags", Json::array({"drink", "morning"})}};
}

// Ids run from m0 upwards and the rows share one summary, so a search matches all of them or none.
Json records(int count, const std::string &summary = "likes coffee")
{
    Json rows = Json::array();
    for (int i = 0; i < count; ++i)
        rows.push_back(record("m" + std::to_string(i), "preference", summary));
    return rows;
}

void fillEditor(settings::RoomRecordEditor *editor, const QString &summary, const QString &content)
{
    editor->findChild<QLineEdit *>(QStringLiteral("record-summary"))->setText(summary);
    editor->findChild<QPlainTextEdit *>(QStringLiteral("record-content"))->setPlainText(content);
    editor->findChild<QPushButton *>(QStringLiteral("record-save"))->click();
}

class MemoryManagerTest : public room_engine_tests::RoomControllerFixture
{
protected:
    // Guest memories are kept as a draft text under this key. It joins its parts with a colon,
    // unlike the bar in the settings fixture's scopes.
    QString guestKey() const { return origin() + QStringLiteral(":guest.room-memories"); }
    void storeGuestMemories(const Json &rows) { storeDraft(guestKey(), core::jsonDumpText(rows)); }
    // Parsing without exceptions: a missing or broken draft yields a discarded value, which equals
    // no expected list and so fails the comparison.
    Json guestMemories() { return Json::parse(core::toUtf8(draft(guestKey())), nullptr, false); }

    // Account 42 signed in with the site's store, once its memory-source check has ended.
    void signIn42()
    {
        signIn(42);
        settle();
        ASSERT_TRUE(QTest::qWaitFor([this] { return !controller.workspace().memoryChoiceLoading(); }, 3000));
    }

    // Returns after the first load has ended. A test that needs to watch that load in flight
    // builds the manager itself.
    RoomMemoryManager &open()
    {
        manager = std::make_unique<RoomMemoryManager>(controller);
        manager->resize(720, 900);
        manager->show();
        settleLoad();
        return *manager;
    }
    void settleLoad() { ASSERT_TRUE(QTest::qWaitFor([this] { return !manager->busy(); }, 3000)); }

    template<typename T = QPushButton>
    T *find(const char *name) const
    {
        return manager->findChild<T *>(QString::fromLatin1(name));
    }
    // A hidden label reads as empty, so one comparison covers both the text and its visibility.
    QString text(const char *name) const { return find<QLabel>(name)->isVisible() ? find<QLabel>(name)->text() : QString(); }
    int cards() const
    {
        // Counts visible cards, since findChildren also returns hidden ones.
        int shown = 0;
        for (QWidget *card : manager->findChildren<QWidget *>(QStringLiteral("memory-card")))
            shown += card->isVisible() ? 1 : 0;
        return shown;
    }
    // Counts list reads and leaves out writes to the same path, so a test can tell whether an
    // action reloaded the list.
    qsizetype listReads() const
    {
        qsizetype reads = 0;
        for (const test_support::RecordedRequest &request : site.requests("/api/room/memory"))
            reads += request.method == "GET" && request.target.contains("view=manage") ? 1 : 0;
        return reads;
    }

    // Belongs to the derived class, so it is destroyed before the base fixture and the controller
    // it refers to.
    std::unique_ptr<RoomMemoryManager> manager;
};

TEST_F(MemoryManagerTest, LocalRecordsArePagedAndSearchedIgnoringCase)
{
    // 85 rows match "coffee" and one does not. The total of 85 below, not 86, shows that the
    // search is applied before counting.
    Json rows = records(85);
    rows.push_back(record("tea", "preference", "likes tea"));
    storeGuestMemories(rows);
    initialize();
    open();
    EXPECT_EQ(text("memory-location"), QStringLiteral("访客记忆仅保存在此设备。"));
    EXPECT_FALSE(find("memory-vector-sync")->isVisible());

    find<QLineEdit>("memory-search")->setText(QStringLiteral("COFFEE"));
    // The search is started explicitly through the refresh button once the text is set.
    find("memory-refresh")->click();
    settleLoad();
    // A page holds 80 rows. The "more" button then adds the remaining 5 to those already shown,
    // and with 85 of 85 on view it disappears.
    EXPECT_EQ(cards(), 80);
    EXPECT_EQ(text("memory-count"), QStringLiteral("已显示 80 / 85 条记忆"));
    ASSERT_TRUE(find("memory-more")->isVisible());
    find("memory-more")->click();
    settleLoad();
    EXPECT_EQ(cards(), 85);
    EXPECT_EQ(text("memory-count"), QStringLiteral("已显示 85 / 85 条记忆"));
    EXPECT_FALSE(find("memory-more")->isVisible());

    // A card: the type's label with the scores as stored, the summary, the tags.
    const QList<QLabel *> labels = manager->findChildren<QWidget *>(QStringLiteral("memory-card")).first()->findChildren<QLabel *>();
    QStringList shown;
    for (QLabel *label : labels)
        shown.append(label->text());
    EXPECT_TRUE(shown.contains(QStringLiteral("偏好规则 · 重要度 0.5 · 置信度 0.8"))) << shown.join(u'|').toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("drink · morning")));

    // The search text goes on untrimmed: a trailing blank matches nothing here.
    find<QLineEdit>("memory-search")->setText(QStringLiteral("tea "));
    find("memory-refresh")->click();
    settleLoad();
    // The stored texts are "likes tea" and "likes tea, one cup a day", where no blank follows
    // "tea". A trimmed search would have found one card.
    EXPECT_EQ(cards(), 0);
    EXPECT_EQ(text("memory-empty"), QStringLiteral("还没有可显示的记忆。"));
    EXPECT_EQ(text("memory-count"), QStringLiteral("已显示 0 / 0 条记忆"));
}

TEST_F(MemoryManagerTest, OnlyTheLastLoadAppliesAndEndsTheBusyState)
{
    initialize();
    signIn42();
    site.setMemories("42", Json::array({record("p1"), record("j1", "project", "novel")}));
    // The opening load is answered late, the next one (the type filter) later still.
    site.respond("GET", "/api/room/memory", FakeSite::ok(Json{{"items", records(3)}, {"total", 3}}).headDelay(150));
    site.respond("GET", "/api/room/memory",
                 FakeSite::ok(Json{{"items", Json::array({record("j1", "project", "novel")})}}).headDelay(500));
    // Not through open(), which would wait for the first load and leave nothing to overlap.
    manager = std::make_unique<RoomMemoryManager>(controller);
    manager->show();
    auto *type = find<QComboBox>("memory-type");
    type->setCurrentIndex(3);
    // setCurrentIndex() does not emit activated(), which Qt keeps for a choice by the user, so the
    // signal is sent by hand.
    Q_EMIT type->activated(3);
    // 350 ms lies between the two delays: the answer held for 150 ms is in, the one held for 500
    // ms is not.
    QTest::qWait(350);
    // The first answer has arrived and changed nothing.
    EXPECT_TRUE(manager->busy());
    // The superseded answer carried three items, so an empty list shows that it was dropped and
    // not merely overwritten later.
    EXPECT_TRUE(manager->items().empty());
    settleLoad();
    ASSERT_EQ(manager->items().size(), 1u);
    EXPECT_EQ(manager->items()[0]["id"], "j1");
    // No "total" in the answer: the items are counted.
    EXPECT_EQ(text("memory-count"), QStringLiteral("已显示 1 / 1 条记忆"));
    // Choosing index 3 becomes type=project, and the new filter starts again at offset 0.
    EXPECT_EQ(site.requests("/api/room/memory").last().target, "/api/room/memory?view=manage&limit=80&offset=0&q=&type=project");
    EXPECT_TRUE(find("memory-vector-sync")->isVisible());
}

TEST_F(MemoryManagerTest, ExpandingLoadsTheDetailAndAFailedLoadKeepsTheList)
{
    initialize();
    signIn42();
    // The site holds the full record, while the scripted list answer below leaves out its content.
    // That gives the later detail request something to add.
    site.setMemories("42", Json::array({record("s1", "habit", "walks")}));
    Json bare = record("s1", "habit", "walks");
    bare.erase("content");
    site.respond("GET", "/api/room/memory", FakeSite::ok(Json{{"items", Json::array({bare})}, {"total", 1}}));
    open();
    ASSERT_EQ(cards(), 1);
    QWidget *card = manager->findChild<QWidget *>(QStringLiteral("memory-card"));
    QStringList shown;
    for (QLabel *label : card->findChildren<QLabel *>())
        shown.append(label->text());
    // An unknown type is shown as it is.
    EXPECT_TRUE(shown.contains(QStringLiteral("habit · 重要度 0.5 · 置信度 0.8")));
    // Without content the card shows a loading text in its place, even before it is expanded.
    EXPECT_TRUE(shown.contains(QStringLiteral("正在读取…")));

    auto *expand = card->findChild<QToolButton *>();
    ASSERT_NE(expand, nullptr);
    expand->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager->items()[0].contains("content"); }, 3000));
    // Expanding costs exactly one request for the detail.
    EXPECT_EQ(site.requests("/api/room/memory/s1").size(), 1);
    shown.clear();
    // Read from the same card pointer as before: the detail is filled into the existing card.
    for (QLabel *label : card->findChildren<QLabel *>())
        shown.append(label->text());
    EXPECT_TRUE(shown.contains(QStringLiteral("walks, one cup a day")));

    site.respond("GET", "/api/room/memory", FakeSite::failure(500, QStringLiteral("服务暂不可用")));
    find("memory-refresh")->click();
    settleLoad();
    EXPECT_EQ(text("memory-error"), QStringLiteral("服务暂不可用"));
    // The failed refresh shows the site's message beside the card loaded earlier instead of
    // emptying the list.
    EXPECT_EQ(cards(), 1);
}

TEST_F(MemoryManagerTest, AFailedSaveStaysOfferedAcrossAReopeningAndHoldsTheSource)
{
    initialize();
    signIn42();
    open();
    site.respond("POST", "/api/room/memory", FakeSite::failure(500, QStringLiteral("记忆服务繁忙")));
    // Run detached because the edit waits for its dialog, and the test has to fill in that dialog
    // meanwhile. Passing no record means a new memory, hence the title "添加记忆".
    core::runDetached(manager->edit(std::nullopt), {});
    auto *editor = openDialog<settings::RoomRecordEditor>("room-record-editor");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("添加记忆"));
    fillEditor(editor, QStringLiteral("喜欢猫"), QStringLiteral("家里有两只猫"));
    // The save runs on after the click, so the test waits for its error to appear.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !manager->error().isEmpty(); }, 3000));
    EXPECT_EQ(manager->error(), QStringLiteral("记忆服务繁忙"));
    EXPECT_TRUE(find("memory-retry")->isVisible());
    EXPECT_TRUE(find("memory-cancel-edit")->isVisible());

    // The page closes and opens again: the edit is still offered, and the source stays.
    manager.reset();
    open();
    // The new manager finds the edit in the workspace; the one that started it is gone.
    ASSERT_TRUE(manager->pending());
    EXPECT_EQ((*manager->pending())["summary"], "喜欢猫");
    EXPECT_TRUE(find("memory-retry")->isVisible());
    // Changing the source is refused while an edit is pending, because a retry would otherwise go
    // to a different store.
    EXPECT_EQ(test_support::failureText(controller.workspace().chooseMemorySource(QStringLiteral("local"))),
              QStringLiteral("ApiFailure: 请先保存或取消正在编辑的记忆，再切换来源。"));

    // Drops the scripted failure, so the retry reaches the fake site's own store.
    site.http().forget("POST", "/api/room/memory");
    find("memory-retry")->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !manager->pending(); }, 3000)) << manager->error().toStdString();
    settleLoad();
    EXPECT_FALSE(controller.workspace().memoryEditing());
    // One record and not two: the refused first attempt left nothing behind on the site.
    ASSERT_EQ(site.memories("42").size(), 1u);
    EXPECT_EQ(site.memories("42")[0]["content"], "家里有两只猫");
    EXPECT_EQ(cards(), 1);
    EXPECT_FALSE(find("memory-retry")->isVisible());
}

TEST_F(MemoryManagerTest, CancellingAFailedEditForgetsIt)
{
    initialize();
    signIn42();
    // Puts an unfinished edit straight into the workspace, which spares the test a failed save.
    controller.workspace().setEditingMemory(record("x"));
    open();
    ASSERT_TRUE(find("memory-cancel-edit")->isVisible());
    find("memory-cancel-edit")->click();
    // Checked directly after the click: cancelling takes effect at once and needs no wait.
    EXPECT_FALSE(manager->pending());
    EXPECT_FALSE(controller.workspace().memoryEditing());
    EXPECT_FALSE(controller.workspace().editingMemory());
    EXPECT_TRUE(site.memories("42").empty());
}

TEST_F(MemoryManagerTest, AnAccountSwitchDuringTheDialogsStopsEditsAndDeletions)
{
    storeGuestMemories(records(2));
    initialize();
    open();
    // The edit begins as a guest, and the account changes while its dialog is still open.
    core::runDetached(manager->edit(manager->items()[0]), {});
    auto *editor = openDialog<settings::RoomRecordEditor>("room-record-editor");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("编辑记忆"));
    signIn42();
    settleLoad();
    // The dialog outlasts the sign-in and can still be submitted. The refusal comes from the
    // manager after the save click.
    fillEditor(editor, QStringLiteral("改过"), QStringLiteral("改过的内容"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !manager->error().isEmpty(); }, 3000));
    EXPECT_EQ(manager->error(), QStringLiteral("账号已切换，请重新编辑"));
    // Unlike a save that failed on the site, this edit is not kept for a retry, since it belongs
    // to the earlier account.
    EXPECT_FALSE(manager->pending());
    EXPECT_FALSE(controller.workspace().memoryEditing());
    // Neither store is touched: the guest list is as seeded, and the requests checked below are
    // reads.
    EXPECT_EQ(guestMemories(), records(2));
    for (const test_support::RecordedRequest &request : site.requests("/api/room/memory"))
        EXPECT_EQ(request.method, "GET") << request.target.toStdString();

    site.setMemories("42", records(1));
    find("memory-refresh")->click();
    settleLoad();
    ASSERT_EQ(cards(), 1);
    manager->findChild<QPushButton *>(QStringLiteral("memory-card-delete"))->click();
    QDialog *question = openDialog("room-confirm");
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->windowTitle(), QStringLiteral("删除这条记忆？"));
    // The sign-out falls between the question and its answer, so the confirmation arrives for an
    // account that is no longer signed in.
    test_support::waitFor(controller.logout());
    settleLoad();
    answerConfirm(true);
    // The messages for a stopped edit and a stopped deletion differ in their last words, so the
    // wait compares the whole text.
    ASSERT_TRUE(QTest::qWaitFor([this] { return manager->error() == QStringLiteral("账号已切换，请重新选择"); }, 3000));
    EXPECT_EQ(site.memories("42").size(), 1u);
}

// Where the memories are kept and whether the site can rebuild them follows the memory source
// and the session as they change under the open manager.
TEST_F(MemoryManagerTest, TheLocationAndTheRebuildFollowTheSourceAndTheSession)
{
    initialize();
    signIn42();
    open();
    const QString onSite = QStringLiteral("当前账号的私有云端记忆，可跨设备使用。本地原件仍保留。");
    ASSERT_EQ(text("memory-location"), onSite);
    ASSERT_TRUE(find("memory-vector-sync")->isVisible());
    // Blocks until the change of source is complete, so the rows can be applied one after the
    // other.
    const auto choose = [this](const char *mode) {
        test_support::waitFor(controller.workspace().chooseMemorySource(QString::fromLatin1(mode)));
    };
    struct Row
    {
        const char *change;
        std::function<void()> apply;
        QString location;
        bool rebuild;
    };
    // The rows are steps of one sequence, each starting where the one before left off, so their
    // order matters. An expired session keeps the site as the location but takes the rebuild away.
    const Row rows[] = {
        {"kept on the device", [&] { choose("local"); }, QStringLiteral("本地记忆仅供当前账号在此设备使用，云端原有记忆保留。"), false},
        {"back on the site", [&] { choose("cloud"); }, onSite, true},
        {"expired session", [&] { controller.expireSession(); }, onSite, false},
        {"sign-out", [&] { test_support::waitFor(controller.logout()); }, QStringLiteral("访客记忆仅保存在此设备。"), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.change);
        row.apply();
        // First the controller comes to rest, then the load which the change may have started in
        // the manager.
        settle();
        settleLoad();
        EXPECT_EQ(text("memory-location"), row.location);
        EXPECT_EQ(find("memory-vector-sync")->isVisible(), row.rebuild);
    }
}

TEST_F(MemoryManagerTest, ClearingAllAsksFirst)
{
    storeGuestMemories(records(3));
    initialize();
    open();
    find("memory-clear")->click();
    QDialog *question = openDialog("room-confirm");
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->windowTitle(), QStringLiteral("清空全部长期记忆？"));
    answerConfirm(false);
    // Gives a clearing started in spite of the refusal time to show up before the counts are
    // checked.
    QTest::qWait(30);
    EXPECT_EQ(guestMemories().size(), 3u);
    EXPECT_EQ(cards(), 3);

    find("memory-clear")->click();
    answerConfirm(true);
    // Waits for both conditions, because an empty view alone does not show that the work has
    // ended.
    ASSERT_TRUE(QTest::qWaitFor([this] { return cards() == 0 && !manager->busy(); }, 3000));
    // The key holds an empty list afterwards. A removed draft would parse to a discarded value and
    // not be equal.
    EXPECT_EQ(guestMemories(), Json::array());
}

TEST_F(MemoryManagerTest, VectorRebuildShowsItsStatusWithoutReloading)
{
    initialize();
    signIn42();
    open();
    // Taken after the opening load, so a further list read would come from the rebuild.
    const qsizetype reads = listReads();
    site.respond("POST", "/api/room/memory/vector-sync", FakeSite::ok(Json{{"sync", "已重建 12 条"}, {"indexed", 12}}));
    find("memory-vector-sync")->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return find<QLabel>("memory-vector-status")->isVisible(); }, 3000));
    EXPECT_EQ(text("memory-vector-status"), QStringLiteral("向量状态：已重建 12 条"));
    const test_support::RecordedRequest sent = site.requests("/api/room/memory/vector-sync").last();
    EXPECT_EQ(sent.method, "POST");
    // Compared as parsed JSON, so the order of the keys in the body does not matter.
    EXPECT_EQ(Json::parse(sent.body.toStdString()), (Json{{"limit", 200}, {"force", true}}));
    EXPECT_EQ(listReads(), reads);

    // An answer without "sync" shows the whole object; anything but an object hides the line.
    site.respond("POST", "/api/room/memory/vector-sync", FakeSite::ok(Json{{"indexed", 3}}));
    find("memory-vector-sync")->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return text("memory-vector-status") == QStringLiteral("向量状态：{\"indexed\":3}"); }, 3000));
    // A JSON string is valid JSON but no object, so the status line shown by the previous answer
    // has to disappear.
    site.respond("POST", "/api/room/memory/vector-sync", FakeSite::ok(Json("queued")));
    find("memory-vector-sync")->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !find<QLabel>("memory-vector-status")->isVisible(); }, 3000));
}

TEST_F(MemoryManagerTest, ReloadsOnMemoryEventsNotOnAStreamingReply)
{
    test_support::FakeModelProvider provider;
    core::RoomSettings settings = settingsOf(origin());
    settings.llmUrl = provider.origin() + QStringLiteral("/v1/chat/completions");
    settings.model = QStringLiteral("test-model");
    // The provider's address is stored before initialize(), so the room starts with it.
    test_support::waitFor(storage.saveSettings(settings));
    initialize();
    signIn42();
    // The event stream must be open before an event is sent, or nobody would be listening.
    ASSERT_TRUE(site.events(QStringLiteral("42")).waitForOpen(1));
    open();
    // Goes up by one with a load. Together with the count of list reads it shows both loads
    // started and requests sent.
    const quint64 loads = manager->generation();
    const qsizetype reads = listReads();
    QStringList pieces;
    for (int i = 0; i < 8; ++i)
        pieces.append(QStringLiteral("片段%1").arg(i));
    provider.answer("/v1/chat/completions", test_support::FakeModelProvider::stream(QStringLiteral("openai"), pieces, {}, 40));
    QSignalSpy notified(&controller, &room_engine::RoomController::changed);
    test_support::waitFor(controller.send(QStringLiteral("你好")));
    ASSERT_EQ(controller.error(), QString());
    ASSERT_EQ(controller.history().size(), 1);
    // The pieces themselves tick the stream; the turn's steps notify the controller's listeners.
    EXPECT_GE(notified.count(), 3);
    // A short run of the event loop, so a reload queued by the reply would show in the counts
    // below.
    QTest::qWait(20);
    EXPECT_EQ(manager->generation(), loads);
    EXPECT_EQ(listReads(), reads);

    site.events(QStringLiteral("42")).send(FakeSite::event("memory"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return controller.isMemoryEventPending(); }, 3000));
    // The reload waits on the fixture's clock, not on real time. The event first becomes pending,
    // and moving the clock on by 150 ms lets the read go out.
    clock.advanceMilliseconds(150);
    ASSERT_TRUE(QTest::qWaitFor([&] { return listReads() == reads + 1; }, 3000));
    settleLoad();
    // Exactly one load for one event.
    EXPECT_EQ(manager->generation(), loads + 1);
}

} // namespace
