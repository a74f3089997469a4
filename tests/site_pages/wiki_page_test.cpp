/*
 * Opens wiki pages in the running application and checks what they show and how they react to
 * clicks, typing, fragments, window width and text size. Most tests push a route through the
 * navigator, wait until the matching page is current and then look widgets up by object name, so
 * those names and the dynamic properties on chips and buttons are part of what the pages must
 * keep. The expected counts, titles and picture paths come from the bundled wiki content, and a
 * change there has to be followed here. Layout and scrolling settle in the event loop, hence the
 * waits before geometry is read.
 */
#include "app_harness.h"
#include "articles/native_rich_text.h"
#include "core/appearance/site_text_scale.h"
#include "shell/orvessa_app.h"
#include "shell/site_navigator.h"
#include "printers.h"
#include "site_pages/page_blocks.h"
#include "site_pages/wiki_page.h"
#include "site_shell/frame/native_site_image.h"
#include "site_shell/frame/site_archive.h"
#include "site_shell/frame/site_responsive_grid.h"
#include "site_shell/frame/native_site_section.h"
#include "site_shell/native_site_shell.h"
#include "shell/site_route_table.h"
#include "site_shell/site_label.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace site_pages_test {

using core::Json;

namespace {

// Vertical scroll offset in pixels, where 0 means the page is at its top.
int scrolled(const site_pages::WikiPage *page)
{
    return page->shell()->scrollArea()->verticalScrollBar()->value();
}

} // namespace

// The wiki's routes through the real start-up.
class WikiPageTest : public ::testing::Test
{
protected:
    test_support::AppHarness app;

    // Pushes the route and waits up to three seconds for its page. The route text is compared as
    // well as the type, because with one wiki page already open the cast alone would accept the
    // old page. A timeout records a failure and returns null without ending the test, so callers
    // assert on the result before using it.
    site_pages::WikiPage *open(const QString &route)
    {
        app.navigator()->push(route);
        site_pages::WikiPage *page = nullptr;
        const bool opened = QTest::qWaitFor([&] {
            page = qobject_cast<site_pages::WikiPage *>(app.navigator()->currentPage());
            return page && page->routeText() == route;
        }, 3000);
        // The lambda wrote the last page it saw into the outer variable, so the message can tell a
        // wrong wiki page from no wiki page.
        EXPECT_TRUE(opened) << route.toStdString() << " shows "
                            << (app.navigator()->currentRoute() ? app.navigator()->currentRoute()->name.toStdString() : std::string("none"))
                            << " " << (page ? page->routeText().toStdString() : std::string("no wiki page"));
        if (!opened)
            return nullptr;
        // Being current comes before being laid out; this pause lets posted layout and paint
        // events run before a caller measures or clicks.
        QTest::qWait(120);
        return page;
    }
};

TEST_F(WikiPageTest, RoutesShowTheOverviewAnEntryOrNotFound)
{
    // The slug tide-lantern shows how paths are read. It is a term, so it is missing under
    // "characters", yet an unknown kind such as "other" still finds it. One segment after "/wiki/"
    // is too few and three are too many, and both end in the not-found view.
    struct Row
    {
        const char *route;
        const char *shows; // "overview", "entry" or "missing"
        // Compared for entries only, so the other rows leave it empty.
        const char *title;
    };
    // The navigator opens only the overview and the two kinds of entry natively; the page itself
    // reads every path below "/wiki/", so the others are built directly.
    const Row rows[] = {
        {"/wiki", "overview", ""},
        {"/wiki/characters/akari", "entry", "汐野灯"},
        {"/wiki/terms/salt-archive", "entry", "盐之书库"},
        {"/wiki/characters/tide-lantern", "missing", ""},
        {"/wiki/other/tide-lantern", "entry", "潮灯"},
        {"/wiki/x", "missing", ""},
        {"/wiki/terms/tide-lantern/more", "missing", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.route);
        const QString route = QString::fromUtf8(row.route);
        // Declared before the page whose callback holds a reference to it, so it is destroyed
        // after that page.
        QStringList navigated;
        std::unique_ptr<site_pages::WikiPage> built;
        site_pages::WikiPage *page = nullptr;
        // The route table decides how a row is opened, so a path that gains a native route later
        // moves to the navigator branch without a change to the rows.
        if (shell::siteRouteFor(route).page == u"WikiPage") {
            page = open(route);
        } else {
            // This page is outside the navigator, so its navigation requests land in the list
            // instead of changing the route.
            built = std::make_unique<site_pages::WikiPage>(app.root()->context(), app.room().session(), route,
                                                           [&navigated](const QString &path) { navigated << path; },
                                                           app.window.get());
            // The navigator does not size or show this page, so both are done by hand.
            built->resize(app.window->size());
            built->show();
            page = built.get();
        }
        ASSERT_NE(page, nullptr);
        const QString shows = QString::fromLatin1(row.shows);
        // Hero and not-found view are checked for absence as well as presence, so a page that
        // shows two states at once fails.
        EXPECT_EQ(page->findChild<QWidget *>(QStringLiteral("wiki-hero")) != nullptr, shows == u"overview");
        EXPECT_EQ(page->findChild<QWidget *>(QStringLiteral("wiki-not-found")) != nullptr, shows == u"missing");
        if (shows == u"entry") {
            const auto *title = page->findChild<site_shell::NativeSiteSection *>(QStringLiteral("wiki-entry-title"));
            ASSERT_NE(title, nullptr);
            EXPECT_EQ(title->titleLabel()->text(), QString::fromUtf8(row.title));
        }
        if (shows == u"missing") {
            // Both branches expect the way back to lead to "/wiki". The separately built page
            // reports it through its callback during the click, while the navigator needs the
            // event loop to get there.
            page->findChild<QAbstractButton *>(QStringLiteral("wiki-back"))->click();
            if (built)
                EXPECT_EQ(navigated, QStringList{QStringLiteral("/wiki")});
            else
                ASSERT_TRUE(app.waitForRoute(QStringLiteral("/wiki")));
        }
        EXPECT_TRUE(page->anchors().repeats().isEmpty());
    }
}

// Covers a fragment that names an anchor and one that names none. Since scrolling happens after
// the page is shown, the first case waits for movement and then for it to settle before measuring;
// the second waits a fixed time, because staying still gives no event to wait for.
TEST_F(WikiPageTest, AFragmentScrollsAfterTheFirstFrameAndAnUnknownOneStaysAtTheTop)
{
    site_pages::WikiPage *page = open(QStringLiteral("/wiki#song-lullaby"));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([page] { return scrolled(page) > 0; }, 3000));
    QTest::qWait(400);
    QWidget *song = page->anchors().find(QStringLiteral("song-lullaby"));
    ASSERT_NE(song, nullptr);
    QScrollArea *scroll = page->shell()->scrollArea();
    // Measured against the viewport, so the value already includes the scroll offset.
    const int top = song->mapTo(scroll->viewport(), QPoint(0, 0)).y();
    // The target should rest 4% of the viewport height below its top edge, within 3 pixels: a
    // viewport 800 high puts it at 32, and 29 to 35 pass.
    EXPECT_NEAR(top, scroll->viewport()->height() * 0.04, 3);

    site_pages::WikiPage *other = open(QStringLiteral("/wiki#nothing"));
    ASSERT_NE(other, nullptr);
    QTest::qWait(300);
    EXPECT_EQ(scrolled(other), 0);
}

// Walks through the overview's interactive parts on a single page: search, opening a hit and
// coming back, the group filter, the term grid and the fact list. The page pointer is used again
// after the pop, so the navigator has to keep the overview alive beneath the entry.
TEST_F(WikiPageTest, SearchChipsGridAndFacts)
{
    site_pages::WikiPage *page = open(QStringLiteral("/wiki"));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->isWide());
    QLineEdit *search = page->searchField();
    ASSERT_NE(search, nullptr);
    // Counts rows that are not hidden relative to the page, each adding 0 or 1. They are looked up
    // afresh on each call because typing replaces them.
    const auto results = [page] {
        int shown = 0;
        for (const QWidget *row : page->searchResults()->findChildren<QWidget *>(QStringLiteral("wiki-search-result")))
            shown += row->isVisibleTo(page);
        return shown;
    };
    EXPECT_EQ(results(), 7);
    // Kept only to compare addresses later: a rebuilt grid would be a different widget.
    QWidget *before = page->findChild<QWidget *>(QStringLiteral("wiki-character-grid"));
    // Spaces alone count as no query and leave the starting list, while the upper-case query after
    // it shows that case is ignored.
    search->setText(QStringLiteral("   "));
    EXPECT_EQ(results(), 7);
    search->setText(QStringLiteral("TIDE LANTERN"));
    EXPECT_EQ(results(), 1);
    search->setText(QStringLiteral("歌曲"));
    EXPECT_EQ(results(), 2);
    search->setText(QStringLiteral("zzz"));
    EXPECT_EQ(results(), 0);
    EXPECT_TRUE(page->findChild<QWidget *>(QStringLiteral("wiki-search-none"))->isVisibleTo(page));
    // Typing rebuilt the results only.
    EXPECT_EQ(page->findChild<QWidget *>(QStringLiteral("wiki-character-grid")), before);
    search->setText(QStringLiteral("akari"));
    EXPECT_FALSE(page->findChild<QWidget *>(QStringLiteral("wiki-search-none"))->isVisibleTo(page));
    // Fetched after the last edit, since a row found earlier may have been replaced by the typing.
    auto *result = page->searchResults()->findChild<QWidget *>(QStringLiteral("wiki-search-result"));
    // The simulated click aims at the middle of the row, which needs its final geometry first.
    QTest::qWait(50);
    ASSERT_NE(result, nullptr);
    QTest::mouseClick(result, Qt::LeftButton);
    ASSERT_TRUE(app.waitForRoute(QStringLiteral("/wiki/characters/akari")));
    app.navigator()->pop();
    ASSERT_TRUE(app.waitForRoute(QStringLiteral("/wiki")));

    // The grid itself is looked up on each call too, so the count holds even if a filter click
    // replaces it.
    const auto cards = [page] {
        return page->findChild<QWidget *>(QStringLiteral("wiki-character-grid"))->findChildren<QWidget *>(QStringLiteral("wiki-character-card")).size();
    };
    EXPECT_EQ(cards(), 4);
    // The chips share one object name and are told apart by their group property. An unknown group
    // gives null, which the calls below do not expect, so the keys must match groups the page
    // offers.
    const auto chip = [page](const char *group) -> QAbstractButton * {
        for (QAbstractButton *button : page->findChildren<QAbstractButton *>(QStringLiteral("choice-chip")))
            if (button->property("group").toString() == QLatin1String(group))
                return button;
        return nullptr;
    };
    chip("lighthouse")->click();
    EXPECT_EQ(cards(), 2);
    // A group without characters can still be chosen: the grid goes empty and the chip stays
    // checked.
    chip("crew")->click();
    EXPECT_EQ(cards(), 0);
    EXPECT_TRUE(chip("crew")->isChecked());
    chip("all")->click();
    EXPECT_EQ(cards(), 4);
    // The world grid leaves the two song terms out.
    EXPECT_EQ(page->findChild<QWidget *>(QStringLiteral("wiki-term-grid"))->findChildren<QWidget *>(QStringLiteral("wiki-term-card")).size(), 3);
    // Facts skip the pair with one item.
    QTest::qWait(100);
    const QWidget *panel = page->findChild<QWidget *>(QStringLiteral("wiki-work-panel"));
    EXPECT_EQ(panel->findChildren<QLabel *>(QStringLiteral("wiki-fact-label")).size(), 6);
    // Equal label widths keep the fact values aligned in one column.
    for (const QLabel *label : panel->findChildren<QLabel *>(QStringLiteral("wiki-fact-label")))
        EXPECT_EQ(label->width(), 65);
}

// Related terms are buttons even when the archive has no entry for their slug. A known one opens a
// sheet that leads on to the entry; an unknown one shows its raw slug as text and ignores the
// click.
TEST_F(WikiPageTest, TheTermQuickViewOpensItsEntryAndAMissingTermDoesNothing)
{
    site_pages::WikiPage *page = open(QStringLiteral("/wiki"));
    ASSERT_NE(page, nullptr);
    QAbstractButton *lantern = nullptr;
    QAbstractButton *missing = nullptr;
    for (QAbstractButton *button : page->findChildren<QAbstractButton *>(QStringLiteral("wiki-related-term"))) {
        // The same term may be related to several entries, so the first match is kept.
        if (button->property("slug") == QStringLiteral("tide-lantern") && !lantern)
            lantern = button;
        if (button->property("slug") == QStringLiteral("moon-gate"))
            missing = button;
    }
    ASSERT_NE(lantern, nullptr);
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(lantern->text(), QStringLiteral("潮灯"));
    EXPECT_EQ(missing->text(), QStringLiteral("moon-gate"));
    missing->click();
    // The sheet might appear only after the click returns, so its absence is checked once the
    // event loop has run.
    QTest::qWait(50);
    EXPECT_EQ(app.window->findChild<QDialog *>(QStringLiteral("wiki-term-sheet")), nullptr);
    lantern->click();
    QDialog *sheet = nullptr;
    // The assignment inside the lambda is intended: it stores the dialog and, as a pointer, also
    // serves as the condition, false while it is null.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (sheet = app.window->findChild<QDialog *>(QStringLiteral("wiki-term-sheet"))); }, 2000));
    EXPECT_EQ(sheet->findChild<QLabel *>(QStringLiteral("wiki-term-sheet-title"))->text(), QStringLiteral("潮灯"));
    sheet->findChild<QAbstractButton *>(QStringLiteral("wiki-term-sheet-open"))->click();
    ASSERT_TRUE(app.waitForRoute(QStringLiteral("/wiki/terms/tide-lantern")));
}

// Follows three entries built from different content. Mio has numbered sections and no picture
// variants, Akari has named source sections, variants and embedded HTML, and the term entry has a
// details block without a summary. The anchor lists check that the two kinds of section do not mix
// on one page.
TEST_F(WikiPageTest, EntryPicturesSourcesAndHtml)
{
    site_pages::WikiPage *mio = open(QStringLiteral("/wiki/characters/mio"));
    ASSERT_NE(mio, nullptr);
    EXPECT_EQ(mio->findChild<QWidget *>(QStringLiteral("wiki-variants")), nullptr);
    EXPECT_EQ(mio->findChild<site_shell::NativeSiteImage *>(QStringLiteral("wiki-entry-picture"))->assetPath(),
              QStringLiteral("assets/images/wiki_entries_characters_mio.webp"));
    for (const char *id : {"section-1", "section-2", "spoiler", "related", "sources"})
        EXPECT_TRUE(mio->anchors().contains(QString::fromLatin1(id))) << id;
    EXPECT_FALSE(mio->anchors().contains(QStringLiteral("source-profile")));

    site_pages::WikiPage *akari = open(QStringLiteral("/wiki/characters/akari"));
    ASSERT_NE(akari, nullptr);
    for (const char *id : {"source-profile", "source-lead", "source-story", "source-trivia", "related", "sources"})
        EXPECT_TRUE(akari->anchors().contains(QString::fromLatin1(id))) << id;
    for (const char *id : {"section-1", "spoiler", "source-notes"})
        EXPECT_FALSE(akari->anchors().contains(QString::fromLatin1(id))) << id;
    EXPECT_EQ(akari->findChild<QLabel *>(QStringLiteral("wiki-image-credit"))->text(), QStringLiteral("图源：《潮汐灯塔》设定资料集 第 12 页"));
    // Variant chips use the same object name as the overview's filter chips; here the variant
    // property picks one.
    QAbstractButton *night = nullptr;
    for (QAbstractButton *chip : akari->findChildren<QAbstractButton *>(QStringLiteral("choice-chip")))
        if (chip->property("variant") == QStringLiteral("night"))
            night = chip;
    ASSERT_NE(night, nullptr);
    // Switching the variant has to change picture and credit together, or the credit would name
    // the wrong source.
    night->click();
    EXPECT_EQ(akari->findChild<site_shell::NativeSiteImage *>(QStringLiteral("wiki-entry-picture"))->assetPath(),
              QStringLiteral("assets/images/wiki_entries_characters_akari-night.webp"));
    EXPECT_EQ(akari->findChild<QLabel *>(QStringLiteral("wiki-image-credit"))->text(), QStringLiteral("图源：《潮汐灯塔》正片截图"));

    // The wiki picture inside the HTML comes from the assets; the details block folds under its summary.
    QTest::qWait(200);
    auto *picture = akari->findChild<site_shell::NativeSiteImage *>(QStringLiteral("wiki-html-picture"));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->assetPath(), QStringLiteral("assets/images/wiki_content_akari-lantern.webp"));
    auto *details = akari->findChild<site_pages::FoldedBlock *>(QStringLiteral("wiki-details"));
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->header()->text(), QStringLiteral("书库中的对话"));
    EXPECT_FALSE(details->isOpen());

    // The blackout cover toggles with a tap.
    articles::NativeRichText *story = nullptr;
    // Several HTML views exist on the page, and the first one with a spoiler is taken.
    for (auto *view : akari->findChildren<articles::NativeRichText *>(QStringLiteral("wiki-html")))
        if (!view->spoilerToggles().empty() && !story)
            story = view;
    ASSERT_NE(story, nullptr);
    // The covered text must be scrolled into view and laid out before its boxes can give a point
    // to click.
    akari->jump(QStringLiteral("source-story"));
    QTest::qWait(400);
    ASSERT_FALSE(story->spoilerBoxes(0).empty());
    // A spoiler that wraps has several boxes; the middle of the first surely lies on covered text,
    // and the same point serves for both clicks.
    const QPoint inside = story->spoilerBoxes(0).front().center().toPoint();
    EXPECT_FALSE(story->spoilerRevealed(0));
    QTest::mouseClick(story, Qt::LeftButton, {}, inside);
    EXPECT_TRUE(story->spoilerRevealed(0));
    QTest::mouseClick(story, Qt::LeftButton, {}, inside);
    EXPECT_FALSE(story->spoilerRevealed(0));

    // Links: "#" jumps within the page, others navigate.
    akari->shell()->scrollArea()->verticalScrollBar()->setValue(0);
    // The bar was just set to 0, so any positive offset has to come from this jump.
    story->open(QStringLiteral("#source-trivia"));
    ASSERT_TRUE(QTest::qWaitFor([akari] { return scrolled(akari) > 0; }, 2000));
    story->open(QStringLiteral("/wiki/terms/salt-archive"));
    ASSERT_TRUE(app.waitForRoute(QStringLiteral("/wiki/terms/salt-archive")));

    site_pages::WikiPage *lantern = open(QStringLiteral("/wiki/terms/tide-lantern"));
    ASSERT_NE(lantern, nullptr);
    QTest::qWait(200);
    auto *untitled = lantern->findChild<site_pages::FoldedBlock *>(QStringLiteral("wiki-details"));
    ASSERT_NE(untitled, nullptr);
    // Without a summary in the HTML, the header falls back to a general caption.
    EXPECT_EQ(untitled->header()->text(), QStringLiteral("展开详细内容"));
    untitled->header()->click();
    ASSERT_NE(untitled->body(), nullptr);
    EXPECT_TRUE(untitled->body()->isVisible());
}

// Goes through the overview and each entry the archive lists, so new content is covered without
// editing the test. Two sections with one id would leave a fragment with two possible targets; the
// failure message names the repeated ids.
TEST_F(WikiPageTest, NoPageRegistersAnAnchorTwice)
{
    QStringList routes = {QStringLiteral("/wiki")};
    for (const Json *entry : site_shell::SiteArchive::entries())
        routes << site_shell::SiteArchive::entryPath(*entry);
    for (const QString &route : routes) {
        site_pages::WikiPage *page = open(route);
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(page->anchors().repeats().isEmpty()) << route.toStdString() << ": " << page->anchors().repeats().join(u',').toStdString();
        EXPECT_EQ(page->findChild<QWidget *>(QStringLiteral("wiki-not-found")), nullptr) << route.toStdString();
    }
}

// The switch between wide and narrow depends on the text size as well as the window width. At 1500
// the page starts wide; larger text then makes it narrow at nearly the same width, and normal text
// in a much smaller window is narrow too.
TEST_F(WikiPageTest, TheWideLayoutFollowsTheTextScale)
{
    app.window->resize(1500, 900);
    site_pages::WikiPage *page = open(QStringLiteral("/wiki"));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([page] { return page->isWide(); }, 2000));
    EXPECT_NE(page->findChild<QWidget *>(QStringLiteral("wiki-wide")), nullptr);
    core::setSiteBodyFontSize(17.5);
    // Ten pixels are enough to cause a resize, and too few to explain the change of layout by
    // width alone.
    app.window->resize(1490, 900);
    ASSERT_TRUE(QTest::qWaitFor([page] { return !page->isWide(); }, 2000));
    EXPECT_EQ(page->findChild<QWidget *>(QStringLiteral("wiki-wide")), nullptr);
    EXPECT_NE(page->findChild<QWidget *>(QStringLiteral("wiki-directory-fold")), nullptr);
    // Back to 14, so that the narrow result below comes from the width and not from enlarged text.
    core::setSiteBodyFontSize(14);
    app.window->resize(1100, 900);
    QTest::qWait(200);
    EXPECT_LT(page->availableWidth(), 1080);
    EXPECT_FALSE(page->isWide());
}

} // namespace site_pages_test
