/*
 * Drives the stage page against a fake site and checks the article list it shows. Each test first
 * sets the rows and totals the site will answer, then opens the page, acts through named buttons
 * or the page state, and waits for the load to settle before reading widgets. Requests are judged
 * by the paths the site recorded and link clicks by the recorded navigations. Rows must be set
 * before the action that loads them, since a page is read as soon as it is asked for.
 */
#include "community/site/site_page.h"
#include "community/site/site_pager.h"
#include "community/site/stage/article_card.h"
#include "community/site/stage/stage_view.h"
#include "site_page_fixture.h"
#include "site_shell/frame/native_site_image.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace community_site_test {
namespace {

using community::ArticleCard;
using community::SitePage;
using community::StageView;

// A key in extra replaces the default or is added to it, so a plain row has no slug, cover, author
// or counts. The excerpt holds markup on purpose: the card must show it as plain text.
Json article(int id, const Json &extra = Json::object())
{
    Json row{{"id", id}, {"title", "Title " + std::to_string(id)}, {"excerpt", "<p>Some <b>bold</b> text</p>"},
             {"published_at", "2025-03-01T08:00:00Z"}};
    for (const auto &[key, value] : extra.items())
        row[key] = value;
    return row;
}

// Ids run from `from` up to but not including from + count, so articles(1, 5) gives 1 to 5.
Json articles(int from, int count)
{
    Json rows = Json::array();
    for (int id = from; id < from + count; ++id)
        rows.push_back(article(id));
    return rows;
}

// Adds the stage's own lookups to the shared page window. The view is found anew on each call, so
// a test that opens the page twice reads the current one.
class StageViewTest : public SitePageWindowTest
{
protected:
    // The short wait runs the event loop after opening, so that layout work is done before a test
    // reads sizes or positions.
    SitePage &open(int width = 1280)
    {
        SitePageWindowTest::open(QStringLiteral("/stage"), width);
        QTest::qWait(20);
        return *page;
    }
    StageView &view() const { return *page->findChild<StageView *>(); }
    bool settle() const { return SitePageRig::settle(page->state()); }
    // Gives the newest article list request, or an empty string when there was none. The question
    // mark in the filter keeps category reads and single articles out.
    QString lastListRead() const
    {
        const QStringList paths = sitePaths().filter(QStringLiteral("/api/articles?"));
        return paths.isEmpty() ? QString() : paths.constLast();
    }
};

TEST_F(StageViewTest, FiltersReloadTheFirstPageAndSeeAllClearsBothAtOnce)
{
    site.community().setArticlePage(1, articles(1, 2));
    site.respond("GET", "/api/article-categories", FakeSite::ok(Json::array({Json{{"name", "茶 会 tea"}}})));
    open();
    EXPECT_EQ(named<QLabel>(QStringLiteral("stage-count"))->text(), QStringLiteral("所有故事  ·  2 篇文字"));

    named<QPushButton>(QStringLiteral("stage-category-茶 会 tea"))->click();
    ASSERT_TRUE(settle());
    // The category travels as UTF-8 percent codes with each space as a plus. The closing & shows
    // that the value ends there and was not cut or extended.
    EXPECT_TRUE(lastListRead().contains(QStringLiteral("&category=%E8%8C%B6+%E4%BC%9A+tea&"))) << lastListRead().toStdString();
    EXPECT_TRUE(lastListRead().contains(QStringLiteral("page=1")));
    EXPECT_TRUE(named<community::SitePill>(QStringLiteral("stage-category-茶 会 tea"))->isSelected());

    named<QPushButton>(QStringLiteral("stage-sort-featured"))->click();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(lastListRead().contains(QStringLiteral("sort=featured")));
    EXPECT_EQ(page->state().fields().sort, QStringLiteral("featured"));

    // Nothing found under the filters: the way back clears category and search in one load.
    site.community().setArticlePage(1, Json::array());
    page->state().searchChanged(QStringLiteral("月"));
    // The search is due by the test clock, so the clock is moved by hand instead of waiting half a
    // second.
    clock.advanceMilliseconds(500);
    ASSERT_TRUE(settle());
    EXPECT_EQ(named<QLabel>(QStringLiteral("site-empty-text"))->text(), QStringLiteral("这里还没有找到故事。换一个关键词试试。"));
    EXPECT_EQ(named<QLabel>(QStringLiteral("stage-read-line")), nullptr);
    // Counted before the click: exactly one more read proves that category and search were cleared
    // together, where clearing them one after the other could load twice.
    const qsizetype reads = sitePaths().filter(QStringLiteral("/api/articles?")).size();
    named<QPushButton>(QStringLiteral("stage-see-all"))->click();
    ASSERT_TRUE(settle());
    EXPECT_EQ(sitePaths().filter(QStringLiteral("/api/articles?")).size(), reads + 1);
    EXPECT_TRUE(lastListRead().endsWith(QStringLiteral("&category=&q="))) << lastListRead().toStdString();
    EXPECT_TRUE(page->state().fields().category.isEmpty());
    EXPECT_TRUE(view().searchField()->text().isEmpty());
}

TEST_F(StageViewTest, CardsLinkTheirArticleAndShowOnlyWhatTheRowHas)
{
    // Article 1 has only the defaults and article 2 has all the optional fields, so each check
    // below can set a part left out against the same part shown.
    site.community().setArticlePage(
        1, Json::array({article(1), article(2, Json{{"slug", "a slug"}, {"cover_image", "/img/c.png"}, {"author_username", "bo b"},
                                                    {"author_id", 7}, {"views", 12}, {"like_count", 3}})}));
    open();
    ASSERT_EQ(view().cards().size(), 2);
    ArticleCard *plain = view().cards()[0];
    ArticleCard *full = view().cards()[1];
    // The page to return to is percent-encoded inside the query, so its slash becomes %2F. Without
    // a slug the path stops at the id; with one, its space becomes %20.
    EXPECT_EQ(plain->link(), QStringLiteral("/articles/1?from=%2Fstage"));
    EXPECT_EQ(full->link(), QStringLiteral("/articles/2/a%20slug?from=%2Fstage"));
    EXPECT_EQ(plain->cover(), nullptr);
    ASSERT_NE(full->cover(), nullptr);
    // Without an author the button stays in the card but is disabled, whereas the cover and the
    // level are not created at all.
    EXPECT_EQ(plain->findChild<QPushButton *>(QStringLiteral("article-card-author"))->isEnabled(), false);
    EXPECT_EQ(plain->findChild<QWidget *>(QStringLiteral("article-card-level")), nullptr);
    EXPECT_NE(full->findChild<QWidget *>(QStringLiteral("article-card-level")), nullptr);
    EXPECT_EQ(plain->findChild<QLabel *>(QStringLiteral("article-card-excerpt"))->text(), QStringLiteral("Some bold text"));
    EXPECT_EQ(full->findChild<QLabel *>(QStringLiteral("article-card-counts"))->text(), QStringLiteral("♡ 3   ◉ 12"));
    // A quarter of the card, at most 255 on a wide card, 0.65 as high.
    EXPECT_EQ(full->cover()->width(), std::min(full->width() / 4, 255));
    // The height is cut, not rounded: a cover 255 wide gives 165.75 and so 165.
    EXPECT_EQ(full->cover()->height(), int(full->cover()->width() * 0.65));

    full->findChild<QPushButton *>(QStringLiteral("article-card-author"))->click();
    EXPECT_EQ(navigations.constLast().first, QStringLiteral("/users/bo%20b"));
    // The point lies near the card's corner, away from the author button, so the card's own link
    // opens instead of the author's page.
    QTest::mouseClick(plain, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(navigations.constLast().first, QStringLiteral("/articles/1?from=%2Fstage"));
}

TEST_F(StageViewTest, AppendingAddsCardsForNewRowsAndTheLastPageEndsTheList)
{
    site.community().setArticleTotals(8, 2);
    site.community().setArticlePage(1, articles(1, 5));
    // Article 5 comes on both pages, as when the list shifts between two reads. Five rows and four
    // rows must therefore make eight cards, not nine.
    site.community().setArticlePage(2, Json::array({article(5, Json{{"title", "Renamed"}}), article(6), article(7), article(8)}));
    open();
    EXPECT_EQ(named<QLabel>(QStringLiteral("stage-read-line"))->text(), QStringLiteral("已读到这里 · 5 / 8"));
    // These are pointers, so the comparison after loading shows that the first five widgets were
    // kept and not rebuilt. Card 5 must take its new title in place.
    const QList<ArticleCard *> before = view().cards();
    named<QPushButton>(QStringLiteral("stage-more"))->click();
    ASSERT_TRUE(settle());
    QTest::qWait(20);
    ASSERT_EQ(view().cards().size(), 8);
    EXPECT_EQ(view().cards().mid(0, 5), before);
    EXPECT_EQ(view().cards()[4]->findChild<QLabel *>(QStringLiteral("article-card-title"))->text(), QStringLiteral("Renamed"));
    // The last page: no more, and "下一页" off.
    EXPECT_EQ(named<QPushButton>(QStringLiteral("stage-more")), nullptr);
    EXPECT_FALSE(named<QPushButton>(QStringLiteral("site-pager-next"))->isEnabled());
    EXPECT_EQ(named<QLabel>(QStringLiteral("stage-count"))->text(), QStringLiteral("所有故事  ·  8 篇文字"));

    // The pager's jump to the page already appended reloads that page alone.
    auto *jump = named<QLineEdit>(QStringLiteral("site-pager-jump"));
    ASSERT_TRUE(jump);
    jump->setText(QStringLiteral("2"));
    // The spy is connected before Return is sent, and its wait succeeds only on a signal that
    // arrives while it is waiting. That ties the checks below to this load and not to an earlier
    // one.
    QSignalSpy settled(&page->state(), &community::SitePageState::loadSettled);
    emit jump->returnPressed();
    ASSERT_TRUE(settled.wait(5000));
    QTest::qWait(20);
    EXPECT_EQ(page->state().fields().loadedPage, 2);
    // Only articles 5 to 8 remain, because a jump replaces the list where the more button extends
    // it.
    EXPECT_EQ(view().cards().size(), 4);
}

// The card's last line (date and counts) ends inside the card, above its bottom margin only.
::testing::AssertionResult contentsFit(const ArticleCard *card)
{
    const auto *counts = card->findChild<QLabel *>(QStringLiteral("article-card-counts"));
    const int bottom = counts->mapTo(card, QPoint(0, counts->height())).y();
    if (bottom <= card->height() && card->height() - bottom <= 30)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "contents end at " << bottom << " in a card " << card->height() << " high";
}

// Cards answer their height from what they measured: a new title or a new width must measure again.
TEST_F(StageViewTest, CardsTakeTheHeightOfANewTitleAndANewWidth)
{
    // Twelve repeats make the title long enough to wrap, so that the card has to grow.
    const std::string longTitle = [] {
        std::string title;
        for (int i = 0; i < 12; ++i)
            title += "月光下的茶会与长途旅行 ";
        return title;
    }();
    site.community().setArticleTotals(4, 2);
    site.community().setArticlePage(1, articles(1, 2));
    site.community().setArticlePage(2, Json::array({article(2, Json{{"title", longTitle}}), article(3), article(4)}));
    open();
    // The second card shows article 2, which page 2 sends again with the long title. The pointer
    // is kept to follow that one widget through the rename and the resize.
    ArticleCard *renamed = view().cards()[1];
    const int shortHeight = renamed->height();
    EXPECT_TRUE(contentsFit(renamed));

    named<QPushButton>(QStringLiteral("stage-more"))->click();
    ASSERT_TRUE(settle());
    // Fetches the cards on each call, so cards appended while waiting are checked too. The width
    // check matters as well: a card still at its old width could fit its contents and end the wait
    // too early.
    const auto allFit = [&] {
        const QList<ArticleCard *> cards = view().cards();
        return std::all_of(cards.begin(), cards.end(), [&](const ArticleCard *card) {
            return card->width() == view().width() && contentsFit(card);
        });
    };
    // Cards take a new title or width on later turns of the event loop; a loaded machine may need several.
    // The checks below say what did not happen in time.
    (void)QTest::qWaitFor([&] { return renamed->height() > shortHeight && allFit(); }, 5000);
    ASSERT_EQ(view().cards().size(), 4);
    ASSERT_EQ(view().cards()[1], renamed);
    EXPECT_GT(renamed->height(), shortHeight);
    for (const ArticleCard *card : view().cards())
        EXPECT_TRUE(contentsFit(card)) << card->objectName().toStdString();

    const int wideHeight = renamed->height();
    window.resize(700, 820);
    page->resize(700, 820);
    (void)QTest::qWaitFor(allFit, 5000);
    // Allows for the smaller type: a card 260 high when wide must still be above 248 when narrow.
    // A height kept without measuring would pass here, so contentsFit below has to catch it.
    EXPECT_GT(renamed->height(), wideHeight - 12) << "the narrow title is smaller but wraps more";
    for (const ArticleCard *card : view().cards()) {
        EXPECT_EQ(card->width(), view().width());
        EXPECT_TRUE(contentsFit(card)) << card->objectName().toStdString();
    }
}

// The two widths lie on either side of the limit; the exact switch point is not tested.
TEST_F(StageViewTest, TheOrderSwitchGoesUnderThePillsBelow850)
{
    open(1280);
    EXPECT_TRUE(view().filtersInOneRow());
    open(700);
    EXPECT_FALSE(view().filtersInOneRow());
}

} // namespace
} // namespace community_site_test
