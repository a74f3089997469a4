/*
 * Checks the article page against a fake site: what it shows a visitor, where its buttons lead,
 * and how likes and bookmarks reach the site and come back through a reload. The fixture stores
 * article 5 and its thread first, then each test opens the page and finds widgets by object name.
 * Toggles are started on the reader itself and waited for; the button's text is then polled, since
 * the reload that updates it may end later.
 */
#include "community/site/plaza/plaza_message_card.h"
#include "community/site/site_page.h"
#include "community/site/stage/article_reader.h"
#include "site_page_fixture.h"
#include "site_shell/frame/article_body.h"

#include <QLabel>
#include <QPushButton>

namespace community_site_test {
namespace {

using community::ArticleReader;
using community::SitePage;

// One article (id 5) with a thread of a comment and two replies, read in a window.
class ArticleReaderTest : public SitePageWindowTest
{
protected:
    void SetUp() override
    {
        Json comments = Json::array({message(70, "2025-03-01 10:00:00", "first comment"),
                                     message(71, "2025-03-01 11:00:00", "reply one", 70),
                                     message(72, "2025-03-01 12:00:00", "reply two", 70)});
        // views and view_count are given different numbers, so the 9 expected in the meta line
        // proves that views wins over the 4 of view_count.
        site.community().addArticle(Json{{"id", 5}, {"title", "A story"}, {"excerpt", "<b>kept</b> as given"},
                                         {"content", "<p>Body</p>"}, {"views", 9}, {"view_count", 4}, {"read_time", "3"},
                                         {"like_count", 2}, {"bookmark_count", 1}, {"author_username", "writer"}},
                                    QString(), comments);
        SitePageWindowTest::SetUp();
    }
    // The from parameter decodes to /stage?sort=daily, which is where the back button has to lead.
    SitePage &open(const QString &path = QStringLiteral("/articles/5?from=%2Fstage%3Fsort%3Ddaily"))
    {
        return SitePageWindowTest::open(path, 1100);
    }
    // Call open() first: the child found is dereferenced at once, so the page must already hold a
    // reader.
    ArticleReader &reader() const { return *page->findChild<ArticleReader *>(); }
    QPushButton *button(const QString &name) const { return named<QPushButton>(name); }
};

TEST_F(ArticleReaderTest, ShowsTheMetaLineSummaryAndTheWayBack)
{
    open();
    EXPECT_EQ(text(QStringLiteral("article-views")), QStringLiteral("9 阅读"));
    EXPECT_EQ(text(QStringLiteral("article-read-time")), QStringLiteral("3 分钟"));
    EXPECT_EQ(text(QStringLiteral("article-summary")), QStringLiteral("<b>kept</b> as given"));
    EXPECT_EQ(button(QStringLiteral("article-like"))->text(), QStringLiteral("点赞 2"));
    EXPECT_EQ(button(QStringLiteral("article-bookmark"))->text(), QStringLiteral("收藏 1"));

    // A thread shows both of its replies, with no toggle to open it.
    EXPECT_EQ(page->findChildren<community::PlazaMessageCard *>().size(), 3);

    button(QStringLiteral("article-back"))->click();
    EXPECT_EQ(navigations.constLast().first, QStringLiteral("/stage?sort=daily"));
    button(QStringLiteral("article-author"))->click();
    EXPECT_EQ(navigations.constLast().first, QStringLiteral("/users/writer"));

    // The copied link is the article's bare address, without the from parameter the page was
    // opened with.
    button(QStringLiteral("article-copy-link"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return snacks.shown.contains(QStringLiteral("文章链接已复制")); }, 3000));
    EXPECT_EQ(copied, QStringList{site.origin() + QStringLiteral("/articles/5")});
}

TEST_F(ArticleReaderTest, LikesAndBookmarksToggleThenReloadKeepingTheBody)
{
    signIn(42);
    open();
    QWidget *body = reader().body();
    ASSERT_TRUE(body);
    test_support::waitFor(reader().toggleLike());
    // The count comes from the reload, not from arithmetic on the 2 a visitor is shown: one like
    // gives 1, and taking it back gives 0.
    ASSERT_TRUE(QTest::qWaitFor([&] { return button(QStringLiteral("article-like"))->text() == QStringLiteral("已点赞 1"); }, 3000));
    test_support::waitFor(reader().toggleLike());
    ASSERT_TRUE(QTest::qWaitFor([&] { return button(QStringLiteral("article-like"))->text() == QStringLiteral("点赞 0"); }, 3000));
    test_support::waitFor(reader().toggleBookmark());
    ASSERT_TRUE(QTest::qWaitFor([&] { return button(QStringLiteral("article-bookmark"))->text() == QStringLiteral("已收藏 1"); }, 3000));
    EXPECT_EQ(sitePaths("POST").filter(QStringLiteral("/api/user/")),
              (QStringList{QStringLiteral("/api/user/article-likes/5"), QStringLiteral("/api/user/bookmarks/5")}));
    EXPECT_EQ(sitePaths("DELETE"), QStringList{QStringLiteral("/api/user/article-likes/5")});
    // The same widget must survive the reloads, so they may not rebuild the body.
    EXPECT_EQ(reader().body(), body);

    // A refused toggle is told and reloads nothing.
    site.community().respond("POST", "/api/user/article-likes/5", FakeSite::failure(500, QStringLiteral("点赞失败")));
    const qsizetype reads = sitePaths().size();
    test_support::waitFor(reader().toggleLike());
    EXPECT_EQ(snacks.shown.constLast(), QStringLiteral("点赞失败"));
    EXPECT_EQ(sitePaths().size(), reads);
}

TEST_F(ArticleReaderTest, AVisitorsLikeSignsInFirstAndTheReloadShowsTheState)
{
    open();
    signInOnLogin = 42;
    // The spy starts before the toggle because the load may settle while waitFor still runs; the
    // later check therefore accepts a signal already caught as well as one still to come.
    QSignalSpy settled(&page->state(), &community::SitePageState::loadSettled);
    test_support::waitFor(reader().toggleLike());
    EXPECT_EQ(logins, 1);
    EXPECT_TRUE(sitePaths("POST").filter(QStringLiteral("article-likes")).isEmpty());
    ASSERT_TRUE(!settled.isEmpty() || settled.wait(5000));
    // A visitor is shown the stored 2, so the 0 has to come from the load made after signing in.
    EXPECT_EQ(button(QStringLiteral("article-like"))->text(), QStringLiteral("点赞 0"));
}

} // namespace
} // namespace community_site_test
