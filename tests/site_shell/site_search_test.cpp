/*
 * Checks the site search: the local page list, and the dialog that adds articles fetched from the
 * site. Pages are matched at once in memory, while articles are asked for after a pause of 300 ms
 * in typing. Two kinds of time meet here: the pause runs on the fake clock and moves when a test
 * advances it, whereas requests and answers need the real event loop, hence the waits. The dialog
 * reports the chosen path through a callback, which the fixture collects in went.
 */
#include "chrome_fixture.h"
#include "site_shell/search/site_search_dialog.h"
#include "site_shell/site_list_row.h"
#include "site_shell/site_modal_layer.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QUrlQuery>

using core::Json;
using site_shell::SiteSearchDialog;
using site_shell_test::siteEnvelope;
using site_shell_test::u8;
using test_support::ScriptedResponse;

namespace {

QStringList pathsOf(const QList<site_shell::SitePageMatch> &pages)
{
    QStringList paths;
    for (const auto &page : pages)
        paths.append(page.path);
    return paths;
}

// Signed out there are 20 pages; signing in adds the five listed ones and makes 25. A query of
// blanks counts as empty and lists everything allowed, yet the admin page stays out even when
// signed in.
TEST(SearchSitePagesTest, MatchesEveryWordInPathTitleOrKeywords)
{
    const QStringList signedInOnly = {QStringLiteral("/user"), QStringLiteral("/growth"), QStringLiteral("/notifications"),
                                      QStringLiteral("/attachments"), QStringLiteral("/conversations")};
    const QStringList out = pathsOf(site_shell::searchSitePages(QString(), false));
    EXPECT_EQ(out.size(), 20);
    for (const QString &path : signedInOnly)
        EXPECT_FALSE(out.contains(path)) << path.toStdString();
    const QStringList in = pathsOf(site_shell::searchSitePages(QStringLiteral("  "), true));
    EXPECT_EQ(in.size(), 25);
    EXPECT_FALSE(in.contains(QStringLiteral("/admin/drift")));

    // Words are split at any white space, a tab included, compared without regard to case, and
    // must all match. The paths are compared as lists, so their order counts too: submitting the
    // dialog opens the first one. The drift case checks that a search does not bring up the admin
    // page either.
    const struct { const char *query; bool signedIn; QStringList paths; } cases[] = {
        {"PIXEL 工坊", false, {QStringLiteral("/pixel")}},
        {"game", false, {QStringLiteral("/game"), QStringLiteral("/game/gomoku"), QStringLiteral("/game/miralen-run")}},
        {"drift", true, {QStringLiteral("/drift")}},
        {"来信审核", true, {}},
        {"inbox", false, {}},
        {"inbox", true, {QStringLiteral("/notifications")}},
        {"  Venloe\tchat ", false, {QStringLiteral("/room")}},
        {"zzz qqq", true, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pathsOf(site_shell::searchSitePages(u8(c.query), c.signedIn)), c.paths) << c.query;
}

class SiteSearchDialogTest : public site_shell_test::ChromeFixture
{
protected:
    QWidget window;
    QStringList went;

    SiteSearchDialogTest()
    {
        window.resize(1000, 760);
        scopes.installOn(&window);
        window.show();
    }

    // The dialog is looked up through its window, and the same lookup gives null once it has
    // closed, which the tests use to see that it is gone. Each call hands in the fake clock, so
    // the pause cannot run out by itself.
    SiteSearchDialog *open()
    {
        site_shell::showSiteSearch(&window, room.access(), [this](const QString &path) { went.append(path); },
                                   {.pause = std::chrono::milliseconds(300), .clock = &clock});
        return site_shell::openSiteSearch(&window);
    }

    // Picks the article requests out by path, so that other calls to the same server do not
    // disturb the counts.
    QList<test_support::RecordedRequest> articleRequests() const
    {
        QList<test_support::RecordedRequest> found;
        for (const auto &request : site.requests()) {
            if (request.path().startsWith("/api/live/") && request.path().endsWith("/articles"))
                found.append(request);
        }
        return found;
    }

    // Prefix and response are captured by value because the handler runs long after this call has
    // returned. A prefix is needed since the article path contains a number taken from the clock.
    void answerArticles(const QByteArray &pathPrefix, ScriptedResponse response)
    {
        site.setHandler([pathPrefix, response](const test_support::RecordedRequest &request) {
            if (request.path().startsWith(pathPrefix))
                return response;
            return ScriptedResponse::text(404, "none");
        });
    }
};

TEST_F(SiteSearchDialogTest, ListsPagesAtOnceAndAsksForArticlesAfterThePause)
{
    // The second entry is no object and is skipped, so one article row remains.
    answerArticles("/api/live/", siteEnvelope({{"articles", {{{"id", 7}, {"title", "游戏攻略"}}, "junk"}}}));
    SiteSearchDialog *dialog = open();
    ASSERT_NE(dialog, nullptr);
    dialog->queryField()->setText(QStringLiteral("gam"));
    // Typing again after 200 ms starts the pause anew. 299 ms after the second text nothing may
    // have been sent, and one millisecond later a single request goes out, for "game" and not for
    // "gam".
    clock.advanceMilliseconds(200);
    dialog->queryField()->setText(QStringLiteral("game"));
    EXPECT_EQ(dialog->pageRows().size(), 3);
    EXPECT_EQ(dialog->pageRows()[1]->subtitle(), QStringLiteral("/game/gomoku"));
    EXPECT_TRUE(dialog->isLoading());
    clock.advanceMilliseconds(299);
    // The fake clock stands still here; the real 50 ms give a request sent too early time to reach
    // the server.
    QTest::qWait(50);
    EXPECT_TRUE(articleRequests().isEmpty());
    clock.advanceMilliseconds(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isLoading(); }, 5000));
    ASSERT_EQ(articleRequests().size(), 1);
    const QUrlQuery query(QString::fromLatin1(articleRequests()[0].query()));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("search")), QStringLiteral("game"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("limit")), QStringLiteral("4"));
    EXPECT_EQ(articleRequests()[0].path(), "/api/live/" + QByteArray::number(clock.microsecondsSinceEpoch()) + "/articles");
    ASSERT_EQ(dialog->articleRows().size(), 1);
    EXPECT_EQ(dialog->articleRows()[0]->text(), u8("游戏攻略"));
    ASSERT_NE(dialog->allResultsButton(), nullptr);

    dialog->articleRows()[0]->click();
    EXPECT_EQ(went, QStringList{QStringLiteral("/articles/7")});
    EXPECT_EQ(site_shell::openSiteSearch(&window), nullptr);
}

// Submitting does not wait for the pause or for articles. A query that matches a page opens the
// first match; otherwise it goes into the address of the result page, with a blank as + and & as
// %26, since a bare & would end the value there.
TEST_F(SiteSearchDialogTest, SubmitGoesToTheFirstPageElseToTheArticleResults)
{
    const struct { const char *query; const char *path; } cases[] = {
        {"game", "/game"},
        {"zzz qqq", "/stage?q=zzz+qqq"},
        {"a&b", "/stage?q=a%26b"},
        // An empty query lists every page, so it goes to the first.
        {"   ", "/hub"},
    };
    for (const auto &c : cases) {
        went.clear();
        SiteSearchDialog *dialog = open();
        dialog->queryField()->setText(u8(c.query));
        dialog->submit();
        EXPECT_EQ(went, QStringList{u8(c.path)}) << c.query;
        EXPECT_EQ(site_shell::openSiteSearch(&window), nullptr);
    }
}

TEST_F(SiteSearchDialogTest, RetriesAfterAFailure)
{
    // The path holds the clock's microseconds at the moment of sending. The pause moves the clock
    // by 300 ms, so the failing answer is set up 300000 ahead of now.
    site.respond("GET", "/api/live/" + QByteArray::number(clock.microsecondsSinceEpoch() + 300000) + "/articles",
                 ScriptedResponse::json(500, R"({"success":false,"message":"boom"})"));
    SiteSearchDialog *dialog = open();
    dialog->queryField()->setText(QStringLiteral("zzz"));
    clock.advanceMilliseconds(300);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isLoading(); }, 5000));
    EXPECT_EQ(dialog->failure(), u8("文章暂时加载失败，页面入口仍可使用。"));
    ASSERT_NE(dialog->retryButton(), nullptr);

    // Here the articles come as a bare array, where other tests wrap them in "articles" or
    // "items"; the dialog reads all three shapes. The blank in the id must be percent-encoded in
    // the path.
    answerArticles("/api/live/", siteEnvelope(Json::array({{{"id", "a b"}, {"title", "找到了"}}})));
    // Moves the retry to another path than the one set up to fail. The clock is not advanced after
    // the click, so the retry is sent without a new pause.
    clock.advanceMilliseconds(1);
    dialog->retryButton()->click();
    EXPECT_TRUE(dialog->isLoading());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isLoading(); }, 5000));
    EXPECT_TRUE(dialog->failure().isEmpty());
    ASSERT_EQ(dialog->articleRows().size(), 1);
    dialog->articleRows()[0]->click();
    EXPECT_EQ(went, QStringList{QStringLiteral("/articles/a%20b")});
}

TEST_F(SiteSearchDialogTest, DropsLateAnswersAndAnswersOfAnotherSite)
{
    answerArticles("/api/live/", siteEnvelope({{"items", {{{"id", 1}, {"title", "旧"}}}}}).headDelay(300));
    SiteSearchDialog *dialog = open();
    dialog->queryField()->setText(QStringLiteral("old"));
    clock.advanceMilliseconds(300);
    ASSERT_TRUE(site.waitForRequests(1));
    // The site changes while the first answer is still held back by its 300 ms delay. Loading has
    // to end, and the articles of the old site must not appear.
    room.settings.siteUrl = QStringLiteral("http://127.0.0.1:9");
    room.notify();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isLoading(); }, 5000));
    EXPECT_TRUE(dialog->articles().empty());

    room.settings.siteUrl = origin();
    dialog->queryField()->setText(QStringLiteral("new"));
    clock.advanceMilliseconds(300);
    ASSERT_TRUE(site.waitForRequests(2));
    dialog->queryField()->setText(QStringLiteral("newer"));
    // Longer than the delay, so the answer for "new" does arrive. The fake clock has not moved
    // since "newer" was typed, so that query is still in its pause and the dialog stays loading.
    QTest::qWait(450);
    EXPECT_TRUE(dialog->articles().empty()) << "an answer for an older query";
    EXPECT_TRUE(dialog->isLoading());
}

// A second open() finds the dialog already there instead of stacking another. The page list of an
// open dialog follows the session: 20 rows, 25 after the sign-in and 20 again once it has expired.
TEST_F(SiteSearchDialogTest, OneDialogPerWindowFollowingTheSignIn)
{
    SiteSearchDialog *first = open();
    SiteSearchDialog *second = open();
    EXPECT_EQ(first, second);
    EXPECT_EQ(window.findChildren<SiteSearchDialog *>().size(), 1);
    EXPECT_LE(first->width(), 650);
    EXPECT_LE(first->height(), 700);
    EXPECT_EQ(first->pageRows().size(), 20);
    room.signIn(QStringLiteral("7"));
    EXPECT_EQ(first->pageRows().size(), 25);
    room.expired = true;
    room.notify();
    EXPECT_EQ(first->pageRows().size(), 20);

    // The dialog's parent covers the window around it; a click near its corner lands outside the
    // dialog and closes it.
    QTest::mouseClick(qobject_cast<QWidget *>(first->parent()), Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(site_shell::openSiteSearch(&window), nullptr);
    EXPECT_NE(open(), first);
}

} // namespace
