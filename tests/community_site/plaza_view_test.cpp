/*
 * Drives the real plaza widgets as a user would, with clicks and typed keys, over a fake site
 * whose messages the fixture sets up. Each test opens one page at a path and width, waits until
 * its load has settled, acts, and then reads labels, drafts, recorded requests or the page state.
 * Much of the page reacts through the event loop and may replace its cards, so tests wait after an
 * action and find widgets again by object name. The rig's context, clock and storage have to
 * outlive the page, which is why it is deleted first in TearDown.
 */
#include "community/site/plaza/plaza_composer.h"
#include "community/site/plaza/plaza_message_card.h"
#include "community/site/plaza/plaza_sidebar.h"
#include "community/site/plaza/plaza_actions.h"
#include "community/site/plaza/plaza_view.h"
#include "community/site/plaza/post_composer.h"
#include "community/site/site_page.h"
#include "core/appearance/locale_controller.h"
#include "core/appearance/site_palette.h"
#include "site_page_fixture.h"
#include "site_shell/native_site_shell.h"
#include "site_shell/site_composer_field.h"
#include "site_shell/site_list_row.h"

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

namespace community_site_test {
namespace {

using community::SitePage;

// The plaza page inside a window of its own over the fake site: a dozen threads, one with
// three replies, one with one reply, and a topic.
class PlazaViewTest : public ::testing::Test, public SitePageRig
{
protected:
    void SetUp() override
    {
        // Threads 1 to 12 fall on 1 to 12 January, so with eight on a page the first holds 12 down
        // to 5 and the second 4 down to 1. The replies are dated February, but threads go by their
        // own time: thread 2 stays on the second page despite having the newest reply. Many
        // expected counts below rest on these rows.
        Json rows = Json::array();
        for (int i = 1; i <= 12; ++i)
            rows.push_back(message(i, QStringLiteral("2025-01-%1 10:00:00").arg(i, 2, 10, QLatin1Char('0')).toUtf8().constData(),
                                   i == 3 ? "#茶会# tea time" : "hello"));
        rows.push_back(message(20, "2025-02-01 10:00:00", "reply one", 12));
        rows.push_back(message(21, "2025-02-02 10:00:00", "reply two", 12));
        rows.push_back(message(22, "2025-02-03 10:00:00", "reply three", 12));
        rows.push_back(message(30, "2025-02-04 10:00:00", std::string(400, 'x').c_str(), 11));
        rows.push_back(message(40, "2025-02-05 10:00:00", "old thread's reply", 2));
        site.community().setMessages(rows);
        site.community().setTopics(Json::array({Json{{"topic", "茶会"}, {"count", 1}}}));
        // Has to come before a page is made, since the widgets find the context through the window
        // they stand in.
        core::AppContext::install(&window, &context);
    }
    void TearDown() override
    {
        // The page goes while the context is still installed, so its widgets can reach it until
        // the end. Deleting a child also takes it out of the window, which therefore won't delete
        // it a second time. In a test that never opened a page the pointer is null and this does
        // nothing.
        delete page;
        core::AppContext::install(&window, nullptr);
    }

    // Makes the page and returns once its first load has settled. Call it once in a test: TearDown
    // deletes the page that was made last. The path may carry an anchor, such as "/plaza#msg-40".
    SitePage &open(int width = 1280, const QString &path = QStringLiteral("/plaza"))
    {
        community::SitePageOptions options;
        options.clock = &clock;
        // The co_return makes this lambda a coroutine although it awaits nothing. A QCoro task
        // starts running when it is called, so the text is recorded before the caller gets the
        // task back.
        options.copyText = [this](QString text) -> QCoro::Task<void> {
            copied.append(text);
            co_return;
        };
        page = new SitePage(context, controller, path, options, &window);
        // Attached before the window is shown, so it is ready when the load ends. The wait is
        // checked with EXPECT because ASSERT returns without a value and can't be used in a
        // function that returns a reference.
        QSignalSpy settled(&page->state(), &community::SitePageState::loadSettled);
        window.resize(width, 820);
        page->resize(width, 820);
        window.show();
        EXPECT_TRUE(settled.wait(5000));
        settle();
        return *page;
    }
    // Lets the cards of the last rebuild show.
    static void settle() { QTest::qWait(50); }
    community::PlazaView &plaza() const { return *page->plaza(); }
    // Gives the first descendant of that name and type, hidden ones included, or null if there is
    // none. Tests that care whether a widget shows have to ask it.
    template<typename T = QPushButton>
    T *find(const QString &name) const { return page->findChild<T *>(name); }
    QList<QWidget *> shownCards() const
    {
        QList<QWidget *> cards;
        for (QWidget *card : page->findChildren<QWidget *>(QRegularExpression("^site-message-\\d+$")))
            if (card->isVisible())
                cards.append(card);
        return cards;
    }
    // Hidden cards are passed over, so null means that the message isn't on view: on another page,
    // filtered out or folded away. The tests use that null to show that a reply is collapsed.
    QWidget *card(int id) const
    {
        for (QWidget *c : page->findChildren<QWidget *>(QStringLiteral("site-message-") + QString::number(id)))
            if (c->isVisible())
                return c;
        return nullptr;
    }

    QWidget window;
    SitePage *page = nullptr;
};

// Under an article a comment's date stands beside the name on a wide card and moves below it
// when the card narrows past 450 points.
TEST_F(PlazaViewTest, ACommentsDateStandsBesideTheNameOnlyWhenTheCardIsWide)
{
    open(1280);
    // The card is given a reference to the actions, so they are declared first and destroyed after
    // it.
    community::PlazaActions actions(page->state());
    community::PlazaMessageCard::Options options;
    options.plaza = false;
    community::PlazaMessageCard comment(page->state(), actions, message(5, "2025-01-05 10:00:00", "a comment"), options);
    comment.resize(600, 200);
    comment.show();
    QTest::qWait(20);
    auto *date = comment.findChild<QWidget *>(QStringLiteral("site-message-date"));
    auto *name = comment.findChild<QWidget *>(QStringLiteral("site-message-author"));
    ASSERT_NE(date, nullptr);
    ASSERT_NE(name, nullptr);
    // Date and name may have different parents, so both are measured in the card's own
    // coordinates. The date is beside the name if it starts above the name's bottom edge, and
    // below it otherwise.
    const auto top = [&](QWidget *widget) { return widget->mapTo(&comment, QPoint(0, 0)).y(); };
    EXPECT_LT(top(date), top(name) + name->height()) << "beside the name";

    comment.resize(400, 200);
    QTest::qWait(20);
    EXPECT_GE(top(date), top(name) + name->height()) << "below the name";
    // Going back to 600 shows that the move works in both directions and not just on the way to a
    // narrower card.
    comment.resize(600, 200);
    QTest::qWait(20);
    EXPECT_LT(top(date), top(name) + name->height()) << "beside again";
}

TEST_F(PlazaViewTest, ColumnsArePlacedAtTheWidthTheViewHasWhenFirstLaidOut)
{
    open(1280);
    // A view is made before it has its width: the size asked of it first is that of its width
    // then, without a pass over another arrangement before its first resize.
    for (const auto &[width, two] : {std::pair{1280, true}, std::pair{800, false}}) {
        SCOPED_TRACE(width);
        community::PlazaView view(page->state());
        view.resize(width, 820);
        // Asking for the hint is what has to settle the arrangement here. The view has been
        // resized but never shown, so no resize event has reached it yet; the checks below would
        // fail if the columns waited for one.
        const QSize hint = view.sizeHint();
        EXPECT_EQ(view.twoColumns(), two);
        EXPECT_EQ(view.sidebar()->isCompact(), !two);
        EXPECT_TRUE(view.sidebar()->findChild<QPushButton *>("plaza-topics"));
        if (!two)
            continue;
        // Drawn, the view gets its first resize, at that width: nothing moves. (A narrow view
        // without a parent grows to its layout's minimum width when drawn.)
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        view.render(&image);
        EXPECT_TRUE(view.twoColumns());
        // An equal hint shows that drawing caused no second arrangement of another size.
        EXPECT_EQ(view.sizeHint(), hint);
    }
}

TEST_F(PlazaViewTest, TwoColumnsFromTheBreakpointAndCompactTogglesBelow)
{
    open(1280);
    EXPECT_TRUE(plaza().twoColumns());
    EXPECT_FALSE(plaza().sidebar()->isCompact());
    // The 12 counts threads, not the 17 messages with their replies. At eight to a page that makes
    // two pages.
    EXPECT_EQ(find<QLabel>("plaza-range")->text(), u"当前 1–8 / 12");
    EXPECT_EQ(find<QLabel>("plaza-page-line")->text(), u"第 1 / 2");
    EXPECT_EQ(find<QLabel>("plaza-thread-count")->text(), u"12");

    // Wide, a section opens and closes under its head; a closed one shows none of its rows.
    const auto guidelines = [&]() -> QLabel * {
        // Searches by the start of the text and returns null if no such label exists, so a section
        // whose rows haven't been made yet and one whose rows are hidden can both be told from an
        // open one.
        for (QLabel *label : plaza().sidebar()->findChildren<QLabel *>()) {
            if (label->text().startsWith(u"保持友好"))
                return label;
        }
        return nullptr;
    };
    EXPECT_FALSE(plaza().sidebar()->isOpen("plaza-info"));
    // A section that was never opened may have no rows at all, so either a missing or a hidden
    // label will do. Once it has been open, the label is expected to stay and just be hidden.
    EXPECT_TRUE(!guidelines() || !guidelines()->isVisible());
    find("plaza-info")->click();
    EXPECT_TRUE(plaza().sidebar()->isOpen("plaza-info"));
    ASSERT_TRUE(guidelines());
    EXPECT_TRUE(guidelines()->isVisible());
    find("plaza-info")->click();
    EXPECT_FALSE(plaza().sidebar()->isOpen("plaza-info"));
    EXPECT_FALSE(guidelines()->isVisible());
    find("plaza-info")->click();
    EXPECT_TRUE(guidelines()->isVisible());

    // Nothing lays the page out inside the window, so both are resized by hand, as open does.
    window.resize(800, 820);
    page->resize(800, 820);
    QTest::qWait(50);
    ASSERT_FALSE(plaza().twoColumns());
    ASSERT_TRUE(plaza().sidebar()->isCompact());
    EXPECT_FALSE(plaza().sidebar()->isOpen("plaza-topics"));
    find("plaza-topics")->click();
    EXPECT_TRUE(plaza().sidebar()->isOpen("plaza-topics"));
    QTest::qWait(10);
    // In the compact form one section shows at a time: opening "plaza-around" closes
    // "plaza-topics". A click on the open one closes it and leaves none open.
    find("plaza-around")->click();
    EXPECT_FALSE(plaza().sidebar()->isOpen("plaza-topics"));
    EXPECT_TRUE(plaza().sidebar()->isOpen("plaza-around"));
    QTest::qWait(10);
    find("plaza-around")->click();
    EXPECT_FALSE(plaza().sidebar()->isOpen("plaza-around"));

    // The heading follows the window: the title's size, the chip beside it, the room above.
    const struct
    {
        int width;
        int titleSize;
        bool chip;
        int above;
    } heads[] = {{1280, 40, true, 20}, {800, 40, true, 0}, {680, 40, false, 0}, {600, 30, false, 0}};
    // The three traits change at different widths: the room above goes between 1280 and 800, the
    // chip between 800 and 680, and the title shrinks between 680 and 600. The exact breakpoints
    // are not fixed by this test.
    for (const auto &head : heads) {
        SCOPED_TRACE(head.width);
        window.resize(head.width, 820);
        page->resize(head.width, 820);
        QTest::qWait(30);
        EXPECT_EQ(find<QLabel>("plaza-title")->font().pixelSize(), head.titleSize);
        EXPECT_EQ(find("plaza-wall-chip")->isVisible(), head.chip);
        EXPECT_EQ(find<QWidget>("plaza-header")->layout()->contentsMargins().top(), head.above);
    }
}

TEST_F(PlazaViewTest, ATopicFiltersAndMarksItsRow)
{
    open();
    auto rows = page->findChildren<site_shell::SiteListRow *>("plaza-topic-row");
    ASSERT_EQ(rows.size(), 1);
    // A click on the topic works through the search field: it writes "#茶会" there, and of the
    // twelve threads just number 3 contains it, hence "1–1 / 1". Clearing the field brings back
    // the full list.
    rows.first()->click();
    QTest::qWait(20);
    EXPECT_EQ(find<QLineEdit>("plaza-search")->text(), u"#茶会");
    EXPECT_EQ(find<QLabel>("plaza-range")->text(), u"当前 1–1 / 1");
    // Fetched again because the click may have replaced the rows, and a pointer kept from before
    // would then dangle.
    rows = page->findChildren<site_shell::SiteListRow *>("plaza-topic-row");
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_TRUE(rows.last()->isChecked());
    find("plaza-search-clear")->click();
    QTest::qWait(20);
    EXPECT_EQ(find<QLineEdit>("plaza-search")->text(), u"");
    EXPECT_EQ(find<QLabel>("plaza-range")->text(), u"当前 1–8 / 12");
}

TEST_F(PlazaViewTest, MineSignedOutOpensTheSignIn)
{
    open();
    find("plaza-order-mine")->click();
    QTest::qWait(50);
    EXPECT_EQ(logins, 1);
    // The order stays as it was, so a visitor who turns down the sign-in still has a list to read.
    EXPECT_EQ(page->state().fields().sort, u"latest");
    // The composer invites to sign in.
    find("plaza-composer-login")->click();
    QTest::qWait(50);
    EXPECT_EQ(logins, 2);
}

TEST_F(PlazaViewTest, RepliesCollapseToTheNewestWithTheirToggle)
{
    open();
    QWidget *three = card(12);
    ASSERT_TRUE(three);
    QPushButton *toggle = three->findChild<QPushButton *>("site-message-toggle");
    ASSERT_TRUE(toggle);
    // Thread 12 has replies 20 to 22 and shows just the newest, 22, until it is opened. Thread 11
    // has a single reply, so its button offers the full text instead of a count: the 400
    // characters of reply 30 are cut to a preview that ends in an ellipsis.
    EXPECT_EQ(toggle->text(), u"查看全部 3 条回复");
    EXPECT_TRUE(card(22));
    EXPECT_FALSE(card(21));
    QWidget *one = card(11);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->findChild<QPushButton *>("site-message-toggle")->text(), u"展开完整回复");
    const QString preview = card(30)->findChild<QLabel *>("site-message-preview")->text();
    EXPECT_TRUE(preview.endsWith(u'…'));
    EXPECT_LT(preview.size(), 400);
    toggle->click();
    settle();
    EXPECT_TRUE(card(21));
    EXPECT_TRUE(card(20));
    // The card is found anew, since opening a thread builds it again and the pointers taken above
    // no longer hold.
    EXPECT_EQ(card(12)->findChild<QPushButton *>("site-message-toggle")->text(), u"收起回复");
}

// A keystroke keeps the card of a thread still listed, anchors included; a change of what the
// card shows builds it again.
TEST_F(PlazaViewTest, ASearchKeepsTheCardsOfThreadsStillListed)
{
    open();
    // The guarded pointer turns null when the card is destroyed, which lets the test tell a card
    // that was kept from a new one with the same name.
    const QPointer<QWidget> thread = card(12);
    ASSERT_TRUE(thread);
    // Each letter is a search of its own, so the card has to survive five of them. Thread 12
    // matches through its three replies and thread 2 through "old thread's reply"; the reply in
    // thread 11 is all x, so that thread drops out.
    QTest::keyClicks(find<QLineEdit>("plaza-search"), "reply");
    settle();
    EXPECT_EQ(find<QLabel>("plaza-range")->text(), u"当前 1–2 / 2");
    EXPECT_EQ(card(12), thread.data());
    EXPECT_TRUE(card(2));
    EXPECT_FALSE(card(11));
    // Reads the widget that the page state has on record for a message id. These records are what
    // scrolling to an anchor relies on, so a card that is kept must keep its own, and a newly
    // listed one must add its own.
    const auto anchor = [this](const char *id) { return page->state().messageKeys.value(QString::fromLatin1(id)).data(); };
    EXPECT_EQ(anchor("12"), thread->findChild<QWidget *>("site-message-header"));
    EXPECT_TRUE(anchor("22"));
    EXPECT_TRUE(anchor("2"));

    thread->findChild<QPushButton *>("site-message-toggle")->click();
    settle();
    EXPECT_TRUE(thread.isNull());
    ASSERT_TRUE(card(12));
    EXPECT_EQ(card(12)->findChild<QPushButton *>("site-message-toggle")->text(), u"收起回复");
}

TEST_F(PlazaViewTest, LikingOnceDisablesTheButton)
{
    signIn(42);
    open();
    QPushButton *like = card(12)->findChild<QPushButton *>("site-message-like");
    ASSERT_TRUE(like && like->isEnabled());
    // Made after the page has loaded, so what it reports is the reload that follows the like and
    // not the first load.
    QSignalSpy settled(&page->state(), &community::SitePageState::loadSettled);
    like->click();
    ASSERT_TRUE(settled.wait(3000));
    settle();
    EXPECT_TRUE(sitePaths("POST").contains("/api/messages/12/like"));
    // The reload changes what the card shows, so the earlier button may be gone; the new one
    // carries the count and is disabled to prevent a second like.
    like = card(12)->findChild<QPushButton *>("site-message-like");
    EXPECT_FALSE(like->isEnabled());
    EXPECT_EQ(like->text(), u"喜欢 1");
}

TEST_F(PlazaViewTest, PostingEmptiesComposerAndDraftAndReloads)
{
    signIn(42);
    open();
    community::PlazaComposer *composer = plaza().composer();
    composer->field()->setFocus();
    QTest::keyClicks(composer->field(), "  new words  ");
    // The draft keeps the text exactly as typed, spaces included, while the message that is sent
    // has them trimmed.
    EXPECT_EQ(draft(page->state().draftKey()), u"  new words  ");
    find("plaza-submit")->click();
    // The count goes from 12 to 13 after the new message is stored and the list has been loaded
    // again, so it marks the end of the whole round.
    ASSERT_TRUE(QTest::qWaitFor([&] { return find<QLabel>("plaza-thread-count")->text() == u"13"; }, 3000));
    EXPECT_EQ(site.community().messages().back()["content"], "new words");
    EXPECT_EQ(composer->text(), u"");
    EXPECT_EQ(draft(page->state().draftKey()), u"");
    EXPECT_EQ(snacks.shown, QStringList({"已提交"}));
}

TEST_F(PlazaViewTest, TheReplyEditorKeepsItsDraftAndRefusesAfterAnAccountSwitch)
{
    signIn(42);
    open();
    ASSERT_TRUE(card(12));
    card(12)->findChild<QPushButton *>("site-message-reply")->click();
    QDialog *dialog = nullptr;
    // The dialog opens after the click has returned, so it is polled for; the condition also
    // stores the pointer that the following steps use.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = window.findChild<QDialog *>("site-edit-text")) != nullptr; }, 3000));
    auto *field = dialog->findChild<QPlainTextEdit *>("site-edit-text-field");
    ASSERT_TRUE(field);
    // A blank save is ignored: nothing is sent and the dialog stays.
    field->setPlainText(QStringLiteral("   "));
    dialog->findChild<QPushButton *>("site-edit-text-save")->click();
    // There is no signal for something that doesn't happen, so the test allows time for a request
    // before checking that none was made.
    QTest::qWait(100);
    EXPECT_EQ(window.findChild<QDialog *>("site-edit-text"), dialog);
    EXPECT_FALSE(sitePaths("POST").contains("/api/messages/12/reply"));
    field->setPlainText(QStringLiteral("draft reply"));
    QTest::qWait(50);
    // Leaving keeps the draft.
    dialog->findChild<QPushButton *>("site-edit-text-back")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.findChild<QDialog *>("site-edit-text"); }, 3000));
    // The key names the site, the account and the message. That is how account 42 gets its text
    // back on message 12 and why account 7 would not be shown it.
    EXPECT_EQ(draft(QStringLiteral("editor:") + site.origin() + QStringLiteral(":42:reply:12")), u"draft reply");

    ASSERT_TRUE(QTest::qWaitFor([&] { return card(12) != nullptr; }, 3000));
    card(12)->findChild<QPushButton *>("site-message-reply")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = window.findChild<QDialog *>("site-edit-text")) != nullptr; }, 3000));
    field = dialog->findChild<QPlainTextEdit *>("site-edit-text-field");
    EXPECT_EQ(field->toPlainText(), u"draft reply");
    // The account changes while the editor is open. Saving then has to be refused, or text written
    // by 42 would be posted under the name of 7.
    signIn(7);
    dialog->findChild<QPushButton *>("site-edit-text-save")->click();
    auto *error = dialog->findChild<QLabel *>("site-edit-text-error");
    ASSERT_TRUE(QTest::qWaitFor([&] { return error->text() == u"账号已切换，草稿保留在原账号"; }, 3000));
    EXPECT_FALSE(sitePaths("POST").contains("/api/messages/12/reply"));
    dialog->findChild<QPushButton *>("site-edit-text-back")->click();
}

TEST_F(PlazaViewTest, CopyingAMessageLinkRecordsNoShare)
{
    signIn(42);
    open();
    card(12)->findChild<QPushButton *>("site-message-copy")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !copied.isEmpty(); }, 3000));
    EXPECT_EQ(copied.first(), site.origin() + "/plaza#msg-12");
    EXPECT_TRUE(QTest::qWaitFor([&] { return snacks.shown.contains("链接已复制"); }, 3000));
    // Checked after the notice has appeared, when the copy has run its course; an earlier check
    // could pass just because nothing had been sent yet.
    EXPECT_TRUE(site.requests("/api/growth/actions/share").isEmpty());
}

TEST_F(PlazaViewTest, AnAnchorToAReplyOpensItsThreadsPageAndCentresIt)
{
    // Message 40 is a reply in thread 2, the eleventh of twelve threads, so the page has to work
    // out the thread, turn to page 2 and open it before there is anything to scroll to.
    open(1280, QStringLiteral("/plaza#msg-40"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return card(40) != nullptr; }, 3000));
    EXPECT_EQ(find<QLabel>("plaza-page-line")->text(), u"第 2 / 2");
    EXPECT_TRUE(page->state().fields().expandedThreads.contains("2"));
    QScrollArea *area = page->shell()->scrollArea();
    QWidget *header = page->state().messageKeys.value("40") ? qobject_cast<QWidget *>(page->state().messageKeys.value("40").data()) : nullptr;
    ASSERT_TRUE(header);
    // The scroll animates for 240 ms and ends with the header's middle at the viewport's.
    const auto offCentre = [&] {
        // The distance between the middle of the header and the middle of the viewport, both in
        // the viewport's coordinates.
        return std::abs(header->mapTo(area->viewport(), QPoint(0, header->height() / 2)).y()
                        - area->viewport()->height() / 2);
    };
    // The scroll value must be above 0 so that a header that happens to lie near the middle
    // doesn't pass before any scrolling. 40 pixels of tolerance are allowed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return area->verticalScrollBar()->value() > 0 && offCentre() <= 40; }, 3000))
        << area->verticalScrollBar()->value() << " of " << area->verticalScrollBar()->maximum() << ", " << offCentre()
        << " off centre";
}

TEST_F(PlazaViewTest, AChangeOfLanguageRetitlesThePlazaInPlace)
{
    core::LocaleController locale(storage);
    // Set before the page is made, so that it starts with this controller. The controller lives in
    // the test body and is gone before TearDown deletes the page, so the context has to let go of
    // it at the end.
    context.locale = &locale;
    open();
    QLineEdit *search = find<QLineEdit>("plaza-search");
    // Half a word that still matches the "hello" threads, thread 12 among them, whose card is read
    // further down.
    QTest::keyClicks(search, "hel");
    settle();
    EXPECT_EQ(search->placeholderText(), u"搜索留言、用户或话题");
    EXPECT_EQ(find("plaza-order-latest")->text(), u"最新");

    ASSERT_TRUE(test_support::waitFor(locale.setLanguage(QStringLiteral("en"))));
    settle();
    // The same field, with what was typed, in the new language.
    EXPECT_EQ(find<QLineEdit>("plaza-search"), search);
    EXPECT_EQ(search->text(), u"hel");
    EXPECT_EQ(search->placeholderText(), u"Search messages, people or topics");
    EXPECT_EQ(find("plaza-order-latest")->text(), u"Latest");
    EXPECT_EQ(find("plaza-order-mine")->text(), u"Mine");
    EXPECT_EQ(find("plaza-wall-chip")->text(), u"Public message wall");
    EXPECT_TRUE(find<QLabel>("plaza-range")->text().startsWith(u"Showing 1–"));
    EXPECT_TRUE(find<QLabel>("plaza-page-line")->text().startsWith(u"Page 1 / "));
    EXPECT_EQ(find("plaza-composer-login")->text(), core::siteTranslate(page, QStringLiteral("去登录")));
    // If the catalogue had no entry and handed back the Chinese, the comparison above would still
    // hold; this rules that out.
    EXPECT_NE(find("plaza-composer-login")->text(), u"去登录");
    EXPECT_EQ(find("plaza-topics")->text(), u"Trending topics");
    EXPECT_EQ(card(12)->findChild<QPushButton *>("site-message-toggle")->text(),
              core::siteTranslate(page, QStringLiteral("查看全部")) + QStringLiteral(" 3 ") + core::siteTranslate(page, QStringLiteral("条回复")));
    EXPECT_EQ(find("site-pager-previous")->text(), u"Previous page");

    ASSERT_TRUE(test_support::waitFor(locale.setLanguage(QStringLiteral("ja"))));
    settle();
    // Chinese and Japanese share this word, so the next check, on the likes button, is the one
    // that shows the language has changed.
    EXPECT_EQ(find("plaza-order-latest")->text(), u"最新");
    EXPECT_EQ(find("plaza-order-likes")->text(), u"人気");
    context.locale = nullptr;
}

TEST_F(PlazaViewTest, AThemeSwitchRecoloursWhatWasStyledWhenMade)
{
    open();
    QPushButton *friends = find("plaza-friend-links");
    QPushButton *login = find("plaza-composer-login");
    ASSERT_TRUE(friends && login);
    const core::SitePalette light = core::SitePalette::of(page);
    const core::SitePalette dark(light.season(), !light.dark());
    // With equal inks the style sheet checks below couldn't tell the two palettes apart.
    ASSERT_NE(light.ink(), dark.ink());
    EXPECT_TRUE(friends->styleSheet().contains(light.ink().name()));
    const QPalette before = QApplication::palette();
    // The site palette is put in place first, because the change of the application's palette is
    // what sends Qt's change event to the widgets, and they should find the dark colours when it
    // arrives.
    core::applySitePalette(qApp, dark);
    QApplication::setPalette(QPalette(QColor(Qt::darkGray)));
    QTest::qWait(200);
    // The sidebar was built again; the composer's button is the same one, restyled.
    friends = find("plaza-friend-links");
    EXPECT_TRUE(friends->styleSheet().contains(dark.ink().name())) << friends->styleSheet().toStdString();
    EXPECT_EQ(find("plaza-composer-login"), login);
    EXPECT_TRUE(login->styleSheet().contains(dark.primary().name())) << login->styleSheet().toStdString();
    // Both palettes belong to the application that all tests in the process share, so they are put
    // back for the tests that follow.
    core::applySitePalette(qApp, light);
    QApplication::setPalette(before);
}

TEST_F(PlazaViewTest, TheCommentBoxInvitesVisitorsAndPostsForMembers)
{
    site.community().addArticle(Json{{"id", 5}, {"title", "t"}, {"author_id", 7}});
    open(1280, QStringLiteral("/articles/5"));
    community::PlazaActions actions(page->state());
    // Made on the heap and deleted by hand at the end, so that it goes before the actions and the
    // page state it refers to.
    auto *box = new community::PostComposer(page->state(), actions, &window);
    box->resize(600, 200);
    box->show();
    ASSERT_TRUE(box->loginButton()->isVisible());
    EXPECT_FALSE(box->field()->isVisible());
    box->loginButton()->click();
    QTest::qWait(50);
    EXPECT_EQ(logins, 1);

    signIn(42);
    // The same box changes from invitation to editor after the sign-in, without being made again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->field()->isVisible(); }, 3000));
    EXPECT_EQ(box->field()->placeholderText(), u"写下你的评论…");
    box->field()->setFocus();
    QTest::keyClicks(box->field(), " nice read ");
    // The counter takes the text as typed: nine characters of "nice read" plus a space on either
    // side make 11. The message that is posted loses both spaces.
    EXPECT_EQ(box->findChild<QLabel *>("post-composer-counter")->text(), u"11 / 4000");
    EXPECT_EQ(draft(page->state().draftKey()), u" nice read ");
    QSignalSpy settled(&page->state(), &community::SitePageState::loadSettled);
    box->submitButton()->click();
    ASSERT_TRUE(settled.wait(3000));
    const Json posted = site.community().messages().back();
    EXPECT_EQ(posted["content"], "nice read");
    // The article's id comes from the path "/articles/5" and is sent as text, although the site
    // lists the article with a number.
    EXPECT_EQ(posted["article_id"], "5");
    EXPECT_EQ(box->field()->toPlainText(), u"");
    EXPECT_EQ(draft(page->state().draftKey()), u"");
    delete box;
}

} // namespace
} // namespace community_site_test
