/*
 * Checks the conversations page for a signed-in account: its chat, diary and memory tabs, the
 * editor and confirmation dialogs, and the two helpers that shorten a memory and count pages. Each
 * page test sets the fake site's answers, opens the page, acts through named widgets and then
 * compares the recorded requests with what is shown. Loads and dialogs may arrive through the
 * event loop, so the helpers wait for a signal or poll before the test goes on.
 */
#include "community/site/conversations/conversations_view.h"
#include "community/site/site_page.h"
#include "site_page_fixture.h"

#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

namespace community_site_test {
namespace {

using community::ConversationsView;
using community::SitePage;

// "/conversations" signed in as 42, in a window.
class ConversationsTest : public SitePageWindowTest
{
protected:
    void SetUp() override
    {
        SitePageWindowTest::SetUp();
        signIn(42);
    }
    SitePage &open(const QString &path = QStringLiteral("/conversations")) { return SitePageWindowTest::open(path, 1000); }
    ConversationsView &view() const { return *page->findChild<ConversationsView *>(); }
    QPushButton *button(const QString &name) const { return named<QPushButton>(name); }
    // Clicks the chip and returns once a load has settled, so that the requests recorded last can
    // be checked. The load has to end after click() returns, as wait() looks for a new signal. A
    // failed ASSERT here leaves only this helper; the calling test goes on.
    void tapTab(const QString &tab)
    {
        QSignalSpy settled(&page->state(), &community::SitePageState::loadSettled);
        QPushButton *chip = button(QStringLiteral("conversations-tab-") + tab);
        ASSERT_NE(chip, nullptr) << tab.toStdString();
        chip->click();
        ASSERT_TRUE(settled.wait(5000));
    }
    QStringList texts(const QString &name) const
    {
        QStringList found;
        for (QLabel *label : page->findChildren<QLabel *>(name))
            found.append(label->text());
        return found;
    }
    // Polls for up to three seconds and returns null if no such dialog appears. It uses EXPECT
    // since a fatal ASSERT cannot stand in a function that returns a value, so callers assert the
    // pointer themselves.
    QDialog *dialog(const char *name)
    {
        QDialog *shown = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] { return (shown = window.findChild<QDialog *>(name)) != nullptr; }, 3000));
        return shown;
    }
};

TEST(MemoryText, SummaryAndPageCount)
{
    const QString emoji = QStringLiteral("😀");
    // The emoji takes two UTF-16 units, at indexes 119 and 120, so a plain cut after 120 units
    // would keep half of it. The summary drops the whole emoji and ends after 119 letters.
    const QString longText = QString(119, u'a') + emoji + QStringLiteral("tail");
    const struct
    {
        QString text;
        QString summary;
    } summaries[] = {
        {QString(200, u'x'), QString(120, u'x')},
        {QString(80, u'y'), QString(80, u'y')},
        {longText, QString(119, u'a')},
    };
    for (const auto &c : summaries)
        EXPECT_EQ(community::memorySummary(c.text), c.summary);

    // Thirty memories fill a page, so 30 gives 1 and 31 gives 2. Zero, null and a negative total
    // still give one page, and 3000000, which would make 100000 pages, is held at 99999.
    const struct
    {
        Json total;
        int pages;
    } counts[] = {{0, 1}, {nullptr, 1}, {31, 2}, {30, 1}, {3000000, 99999}, {-5, 1}};
    for (const auto &c : counts)
        EXPECT_EQ(community::memoryPageCount(c.total), c.pages) << c.total.dump();
}

TEST_F(ConversationsTest, TabsStartAfreshAndSpeakersAreNamed)
{
    site.respond("GET", "/api/room/chat",
                 FakeSite::ok(Json::array({Json{{"role", "user"}, {"content", "hi"}}, Json{{"role", "assistant"}, {"content", "a"}},
                                    Json{{"role", "system"}, {"content", "s"}}, Json{{"content", "none"}}})));
    site.respond("GET", "/api/room/diary", FakeSite::ok(Json{{"entries", Json::array()}}));
    open();
    // Only the role user gets the account's name; assistant, system and a message without a role
    // all get the other speaker's name.
    EXPECT_EQ(texts(QStringLiteral("conversations-speaker")),
              (QStringList{QStringLiteral("user42"), QStringLiteral("霁岚绮沙罗"), QStringLiteral("霁岚绮沙罗"),
                           QStringLiteral("霁岚绮沙罗")}));
    EXPECT_TRUE(named<QLabel>(QStringLiteral("conversations-sync-status"))->text().contains(QStringLiteral(" 轮等待同步 · ")));
    // "立即同步" syncs, then reads the tab again.
    const qsizetype chatReads = sitePaths().count(QStringLiteral("/api/room/chat?limit=100"));
    button(QStringLiteral("conversations-sync"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sitePaths().count(QStringLiteral("/api/room/chat?limit=100")) > chatReads; }, 5000));
    // The sync's reload must settle first, or its signal could end the wait in the next tapTab too
    // early.
    ASSERT_TRUE(settle(page->state()));

    tapTab(QStringLiteral("日记"));
    EXPECT_EQ(sitePaths().filter(QStringLiteral("/api/room/diary")).constLast(), QStringLiteral("/api/room/diary?cursor="));
    // A second cursor stands for a diary read past its first page; changing tabs must cut the list
    // back to its one starting entry.
    page->state().pushDiaryCursor(QStringLiteral("c1"));
    tapTab(QStringLiteral("记忆"));
    EXPECT_EQ(page->state().fields().diaryCursors, QStringList{QString()});
    EXPECT_EQ(sitePaths().constLast(), QStringLiteral("/api/room/memory?view=manage&limit=30&offset=0&q="));

    // The selected tab starts again too.
    page->state().setPage(2);
    ASSERT_TRUE(settle(page->state()));
    EXPECT_EQ(sitePaths().constLast(), QStringLiteral("/api/room/memory?view=manage&limit=30&offset=30&q="));
    tapTab(QStringLiteral("记忆"));
    EXPECT_EQ(page->state().fields().page, 1);
}

TEST_F(ConversationsTest, TheMemoryEditorPrefersTheDraftAndSendsASummary)
{
    site.setMemories("42", Json::array({Json{{"id", "a/b"}, {"summary", "old"}, {"content", "site text"}, {"type", "preference"}}}));
    open(QStringLiteral("/conversations"));
    tapTab(QStringLiteral("记忆"));
    // The draft key carries the raw id a/b, while the request path escapes it as a%2Fb. The scope
    // is read from the open page, and the draft has to be stored before the editor opens and fills
    // its field.
    storeDraft(QStringLiteral("editor:") + page->state().scope() + QStringLiteral(":memory:a/b"), QStringLiteral("drafted"));

    button(QStringLiteral("memory-edit-a/b"))->click();
    QDialog *editor = dialog("site-edit-text");
    ASSERT_TRUE(editor);
    auto *field = editor->findChild<QPlainTextEdit *>("site-edit-text-field");
    EXPECT_EQ(field->toPlainText(), QStringLiteral("drafted"));
    EXPECT_EQ(site.requests("/api/room/memory/a%2Fb").size(), 1);
    // The padding must be trimmed before the summary is cut: 200 letters go out as content and the
    // first 120 as summary, with no space in either.
    field->setPlainText(QStringLiteral("  ") + QString(200, u'z') + QStringLiteral("  "));
    editor->findChild<QPushButton *>("site-edit-text-save")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.findChild<QDialog *>("site-edit-text"); }, 3000));
    const QList<test_support::RecordedRequest> puts = site.requests("/api/room/memory/a%2Fb");
    ASSERT_EQ(puts.constLast().method, QByteArray("PUT"));
    const Json sent = Json::parse(puts.constLast().body.toStdString());
    EXPECT_EQ(sent["content"], std::string(200, 'z'));
    EXPECT_EQ(sent["summary"], std::string(120, 'z'));
    EXPECT_EQ(sent["type"], "preference");
    EXPECT_EQ(sent["captureChat"], false);

    // A new memory with an empty draft starts empty and is a "fact".
    ASSERT_TRUE(settle(page->state()));
    button(QStringLiteral("memory-add"))->click();
    editor = dialog("site-edit-text");
    ASSERT_TRUE(editor);
    field = editor->findChild<QPlainTextEdit *>("site-edit-text-field");
    EXPECT_TRUE(field->toPlainText().isEmpty());
    field->setPlainText(QString(80, u'n'));
    editor->findChild<QPushButton *>("site-edit-text-save")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.findChild<QDialog *>("site-edit-text"); }, 3000));
    const Json created = Json::parse(site.requests("/api/room/memory").constLast().body.toStdString());
    EXPECT_EQ(created["summary"], std::string(80, 'n'));
    EXPECT_EQ(created["type"], "fact");
}

TEST_F(ConversationsTest, ADeleteSendsNothingUntilConfirmed)
{
    site.setMemories("42", Json::array({Json{{"id", "m1"}, {"summary", "s"}, {"content", "c"}}}));
    open();
    tapTab(QStringLiteral("记忆"));
    button(QStringLiteral("memory-delete-m1"))->click();
    QDialog *asked = dialog("site-confirm");
    ASSERT_TRUE(asked);
    asked->findChild<QPushButton *>("site-confirm-back")->click();
    // A request sent by mistake may need a turn of the event loop to be recorded, so the test
    // waits before looking for none.
    QTest::qWait(50);
    EXPECT_TRUE(sitePaths("DELETE").isEmpty());

    button(QStringLiteral("memory-delete-m1"))->click();
    asked = dialog("site-confirm");
    ASSERT_TRUE(asked);
    asked->findChild<QPushButton *>("site-confirm-ok")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return site.memories("42").empty(); }, 3000));
    EXPECT_EQ(sitePaths("DELETE"), QStringList{QStringLiteral("/api/room/memory/m1")});
}

TEST_F(ConversationsTest, DiaryPagesFollowTheirCursors)
{
    struct Case
    {
        const char *name;
        Json data;
        int cards;
        bool empty;
        bool next;
    };
    const Json entry{{"deleted", false}, {"entry", Json{{"text", "**hello**"}}}};
    const Json gone{{"deleted", true}, {"entry", Json{{"title", "x"}}}};
    // The empty text follows the entries sent, not the cards drawn: a page holding one deleted
    // entry shows no card and no empty text either. A next button needs a cursor with text in it,
    // so an empty string and null both give none.
    const Case cases[] = {
        {"an entry, a next page", Json{{"entries", Json::array({entry})}, {"nextCursor", "n 1"}}, 1, false, true},
        {"all deleted, an empty cursor", Json{{"entries", Json::array({gone})}, {"nextCursor", ""}}, 0, false, false},
        {"nothing, a null cursor", Json{{"entries", Json::array()}, {"nextCursor", nullptr}}, 0, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        site.respond("GET", "/api/room/diary", FakeSite::ok(c.data));
        open(QStringLiteral("/conversations?tab=diary"));
        EXPECT_EQ(page->findChildren<QWidget *>(QStringLiteral("diary-entry")).size(), c.cards);
        EXPECT_EQ(named<QLabel>(QStringLiteral("site-empty-text")) != nullptr, c.empty);
        EXPECT_EQ(button(QStringLiteral("diary-next")) != nullptr, c.next);
        EXPECT_EQ(button(QStringLiteral("diary-previous")), nullptr);
    }

    site.respond("GET", "/api/room/diary", FakeSite::ok(Json{{"entries", Json::array({entry})}, {"nextCursor", "n 1"}}));
    open(QStringLiteral("/conversations?tab=diary"));
    EXPECT_EQ(texts(QStringLiteral("diary-title")), QStringList{QStringLiteral("绮沙罗的日记")});
    QSignalSpy settled(&page->state(), &community::SitePageState::loadSettled);
    // The fake site is set to one fixed page, so the request is what tells the pages apart: "n 1"
    // is form-encoded as n+1, and going back asks with the empty cursor of the first page.
    button(QStringLiteral("diary-next"))->click();
    ASSERT_TRUE(settled.wait(5000));
    EXPECT_EQ(sitePaths().constLast(), QStringLiteral("/api/room/diary?cursor=n+1"));
    ASSERT_NE(button(QStringLiteral("diary-previous")), nullptr);
    button(QStringLiteral("diary-previous"))->click();
    ASSERT_TRUE(settled.wait(5000));
    EXPECT_EQ(sitePaths().constLast(), QStringLiteral("/api/room/diary?cursor="));
}

} // namespace
} // namespace community_site_test
