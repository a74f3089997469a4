/*
 * Drives the "/reality" page inside the started application, moving through its real navigator and
 * reading the widgets by object name. The tests cover the copy in three languages, scrolling to a
 * fragment or by the hero buttons, and the links that lead to other routes or out to the launcher.
 * Opening a page and changing the language are each followed by a short fixed wait, so that layout
 * and texts have caught up before they are read or measured.
 */
#include "app_harness.h"
#include "core/appearance/locale_controller.h"
#include "shell/orvessa_app.h"
#include "shell/site_navigator.h"
#include "printers.h"
#include "site_pages/reality_page.h"
#include "site_shell/frame/site_page_hero.h"
#include "site_shell/native_site_shell.h"
#include "site_shell/site_label.h"

#include <QAbstractButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace site_pages_test {

// "/reality" through the real start-up.
class RealityPageTest : public ::testing::Test
{
protected:
    test_support::AppHarness app;

    // Pushes the route and waits until the navigator's current page is a RealityPage. The cast
    // gives null for another type, so the wait goes on while a different page is still in front.
    // Returns null after three seconds, which callers check with ASSERT.
    site_pages::RealityPage *open(const QString &route)
    {
        app.navigator()->push(route);
        site_pages::RealityPage *page = nullptr;
        const bool opened = QTest::qWaitFor([&] { return (page = qobject_cast<site_pages::RealityPage *>(app.navigator()->currentPage())); }, 3000);
        EXPECT_TRUE(opened);
        QTest::qWait(150);
        return opened ? page : nullptr;
    }
    // A failed ASSERT here leaves only this helper, so the calling test carries on in the old
    // language.
    void setLanguage(const char *language)
    {
        core::LocaleController *locale = app.root()->context().locale;
        ASSERT_NE(locale, nullptr);
        (void)test_support::waitFor(locale->setLanguage(QString::fromLatin1(language)));
        QTest::qWait(50);
    }
    static int scrolled(const site_pages::RealityPage *page) { return page->shell()->scrollArea()->verticalScrollBar()->value(); }
    // The title and the first line of the subtitle. section() with 0, 0 cuts at the first line
    // break and returns the whole text when there is none.
    static QStringList heroLines(const site_pages::RealityPage *page)
    {
        const auto *hero = page->findChild<site_shell::SitePageHero *>(QStringLiteral("reality-hero"));
        return {hero->titleLabel()->text(), hero->subtitleLabel()->text().section(QLatin1Char('\n'), 0, 0)};
    }
};

TEST_F(RealityPageTest, LanguagesReadTheirOwnCopyButTheClientNoteStaysChinese)
{
    site_pages::RealityPage *page = open(QStringLiteral("/reality"));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(heroLines(page), (QStringList{QStringLiteral("现实锚点"), QStringLiteral("Reality Anchor / 摘下眼镜")}));
    // Kept from the Chinese page and compared after each change of language, because this note
    // must not be translated.
    const QString note = page->findChild<QLabel *>(QStringLiteral("reality-client-note"))->text();
    EXPECT_TRUE(note.contains(QStringLiteral("Secret Service")));
    EXPECT_EQ(page->findChildren<QWidget *>(QStringLiteral("reality-attribution")).size(), 5);
    EXPECT_EQ(page->findChildren<QWidget *>(QStringLiteral("reality-privacy-row")).size(), 5);

    setLanguage("en");
    EXPECT_EQ(heroLines(page), (QStringList{QStringLiteral("About & Credits"), QStringLiteral("About Orvessa Vizid")}));
    // The widgets are found anew after each change, so the checks hold whether the page updates
    // its labels or replaces them.
    EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("reality-client-note"))->text(), note);
    EXPECT_EQ(page->findChildren<QWidget *>(QStringLiteral("reality-attribution")).size(), 5);
    EXPECT_EQ(page->findChild<QAbstractButton *>(QStringLiteral("reality-privacy-policy"))->text(), QStringLiteral("Privacy policy"));

    setLanguage("ja");
    EXPECT_EQ(heroLines(page), (QStringList{QStringLiteral("現実アンカー"), QStringLiteral("Reality Anchor / メガネを外す")}));
    EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("reality-client-note"))->text(), note);
    // Japanese lists one attribution fewer than the other two languages, as the shipped archive
    // does.
    EXPECT_EQ(page->findChildren<QWidget *>(QStringLiteral("reality-attribution")).size(), 4);
    setLanguage("zh");
}

TEST_F(RealityPageTest, AFragmentScrollsAfterTheFirstFrameAndTheHeroButtonsScrollOrLeave)
{
    site_pages::RealityPage *page = open(QStringLiteral("/reality#rights"));
    ASSERT_NE(page, nullptr);
    // The offset is still zero when the page appears, so the test waits for the first movement,
    // then 300 ms more for the scrolling to end.
    ASSERT_TRUE(QTest::qWaitFor([page] { return scrolled(page) > 0; }, 3000));
    QTest::qWait(300);
    QScrollArea *scroll = page->shell()->scrollArea();
    const QWidget *rights = page->anchors().find(QStringLiteral("rights"));
    ASSERT_NE(rights, nullptr);
    // The section's top belongs 5% of the viewport's height below its upper edge: in a viewport
    // 800 pixels high that is 40, give or take 3.
    EXPECT_NEAR(rights->mapTo(scroll->viewport(), QPoint(0, 0)).y(), scroll->viewport()->height() * 0.05, 3);

    // An unknown fragment is ignored and the page stays at the top. It opens above the first page
    // and is the one used from here on.
    site_pages::RealityPage *top = open(QStringLiteral("/reality#nowhere"));
    ASSERT_NE(top, nullptr);
    QTest::qWait(300);
    EXPECT_EQ(scrolled(top), 0);

    // Each id names both the hero button, after "reality-jump-", and the anchor it scrolls to.
    for (const char *id : {"support", "privacy", "contact"}) {
        top->findChild<QAbstractButton *>(QStringLiteral("reality-jump-") + QLatin1String(id))->click();
        QTest::qWait(300);
        const QWidget *anchor = top->anchors().find(QString::fromLatin1(id));
        // The same 5% target with a wider margin: for a height of 800, tops from -20 to 100 pass.
        EXPECT_NEAR(anchor->mapTo(top->shell()->scrollArea()->viewport(), QPoint(0, 0)).y(),
                    std::max(0, int(top->shell()->scrollArea()->viewport()->height() * 0.05) - 0), 60)
            << id;
    }
    // The jumps scroll within the page and must not push a route.
    EXPECT_EQ(app.navigator()->currentPage(), top);
    top->findChild<QAbstractButton *>(QStringLiteral("reality-privacy-policy"))->click();
    ASSERT_TRUE(app.waitForRoute(QStringLiteral("/privacy")));
    app.navigator()->pop();
    // The same page object has to return after the pop, because its buttons are used again below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.navigator()->currentPage() == top; }, 3000));
    top->findChild<QAbstractButton *>(QStringLiteral("reality-delete-account"))->click();
    ASSERT_TRUE(app.waitForRoute(QStringLiteral("/delete-account")));
}

TEST_F(RealityPageTest, ContactsOpenTheProjectPagesAndThePlaza)
{
    site_pages::RealityPage *page = open(QStringLiteral("/reality"));
    ASSERT_NE(page, nullptr);
    // Read from the button's property, so the address is checked without opening it.
    EXPECT_EQ(page->findChild<QAbstractButton *>(QStringLiteral("reality-contact-repo"))->property("address").toString(),
              QStringLiteral("https://code.orvessa.example/orvessa/vizid"));
    page->findChild<QAbstractButton *>(QStringLiteral("reality-contact-issues"))->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !app.urlLauncher->opened.isEmpty(); }, 3000));
    // Nothing was opened before this click, so the first recorded address is the one it caused.
    EXPECT_EQ(app.urlLauncher->opened.front(), QUrl(QStringLiteral("https://code.orvessa.example/orvessa/vizid/issues")));
    // Unlike the project links, this contact is a route inside the application and goes through
    // the navigator.
    page->findChild<QAbstractButton *>(QStringLiteral("reality-contact-plaza"))->click();
    ASSERT_TRUE(app.waitForRoute(QStringLiteral("/plaza")));
}

} // namespace site_pages_test
