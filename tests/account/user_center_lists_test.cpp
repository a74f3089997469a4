/*
 * Checks the content lists: how rows are cut into pages and searched, which paths an item leads
 * to, and what deleting or editing a row does to the requests and the stored draft. The two rule
 * tests feed tables of cases to free functions and need no page. The fixture tests register rows,
 * open the page, select a tab and wait until it is idle before they click. That order matters,
 * since selecting a list tab starts a fetch of its own.
 */
#include "user_center_fixture.h"

#include "account/user_center_rules.h"
#include "core/device_room_storage.h"

#include <QDialog>
#include <QPlainTextEdit>

namespace account_test {

namespace {

// Ids run from 1 to count. All rows share one status, so a search for that status finds the whole
// set.
Json numbered(int count, const char *status = "published")
{
    Json rows = Json::array();
    for (int i = 1; i <= count; ++i)
        rows.push_back(Json{{"id", i}, {"title", "Article " + std::to_string(i)}, {"status", status}});
    return rows;
}

QWidget *waitForDialog(QWidget *page, const QString &name)
{
    // The result of the wait is dropped because the lookup below tells the same: null when no
    // dialog came within two seconds.
    static_cast<void>(QTest::qWaitFor([&] { return page->findChild<QDialog *>(name) != nullptr; }, 2000));
    return page->findChild<QDialog *>(name);
}

} // namespace

TEST(UserCenterRulesTest, PagesAreTenItemsWithinOneToTheLastPage)
{
    struct Case
    {
        qsizetype total;
        int page;
        const char *label;
        qsizetype first, count;
    };
    // The offset "first" counts from zero: 25 items on page 3 start at 20 and leave 5. Page 9 of
    // 25 items is pulled back to 3, page 0 of 20 items is raised to 1, and an empty list still has
    // one page, with nothing on it.
    const Case cases[] = {
        {25, 3, "3 / 3 · 共 25 条", 20, 5},
        {0, 1, "1 / 1 · 共 0 条", 0, 0},
        {25, 9, "3 / 3 · 共 25 条", 20, 5},
        {20, 0, "1 / 2 · 共 20 条", 0, 10},
        {2'000'000, 1, "1 / 100000 · 共 2000000 条", 0, 10},
    };
    for (const Case &c : cases) {
        const account::ContentPage page = account::contentPage(c.total, c.page);
        EXPECT_EQ(page.label(), QString::fromUtf8(c.label));
        EXPECT_EQ(page.first, c.first) << c.label;
        EXPECT_EQ(page.count, c.count) << c.label;
    }
}

TEST(UserCenterRulesTest, ItemPathsAndEncodedDeletes)
{
    struct Case
    {
        const char *kind;
        Json item;
        const char *view, *edit, *remove;
    };
    // The slug is encoded ("a b" becomes "a%20b") and an empty one drops its segment. A message
    // leads to its article's comment, or to the plaza when article_id is null. An empty edit path
    // means the kind has no edit address. In the delete path the id "a/b" becomes "a%2Fb", which
    // keeps it a single segment.
    const Case cases[] = {
        {"articles", Json{{"id", 5}, {"slug", "a b"}}, "/articles/5/a%20b", "/editor?id=5", "/api/user/articles/5"},
        {"articles", Json{{"id", 5}, {"slug", ""}}, "/articles/5", "/editor?id=5", "/api/user/articles/5"},
        {"messages", Json{{"id", 9}, {"article_id", 3}}, "/articles/3#comment-9", "", "/api/messages/9"},
        {"messages", Json{{"id", 9}, {"article_id", nullptr}}, "/plaza#msg-9", "", "/api/messages/9"},
        {"bookmarks", Json{{"id", "a/b"}, {"slug", "s"}}, "/articles/a/b/s", "", "/api/user/bookmarks/a%2Fb"},
        {"pixel", Json{{"id", ".."}}, "/pixel?art=..#pixel-art-..", "/pixel?edit=..", "/api/pixel-art/.."},
    };
    for (const Case &c : cases) {
        const QString kind = QString::fromLatin1(c.kind);
        // Names the failing case by its view path, since the loop reports the same lines for each
        // one.
        SCOPED_TRACE(c.view);
        EXPECT_EQ(account::itemViewPath(kind, c.item), QString::fromUtf8(c.view));
        EXPECT_EQ(account::itemEditPath(kind, c.item), QString::fromUtf8(c.edit));
        EXPECT_EQ(account::itemDeletePath(kind, c.item), QString::fromUtf8(c.remove));
    }
}

TEST_F(UserCenterTest, ListPagesSearchesAndShowsItsEmptyStates)
{
    Json rows = numbered(24);
    // The one row that differs: with it there are 25 rows, so three pages, and the searches below
    // can tell it from the 24 published ones by status and category.
    rows.push_back(Json{{"id", 25}, {"title", "Draft one"}, {"status", "draft"}, {"category", "notes"}});
    serve("GET", "/api/user/articles/live/", rows);
    open();
    state().selectTab(QStringLiteral("articles"));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(shown<QLabel>(QStringLiteral("account-pager"))->text(), QStringLiteral("1 / 3 · 共 25 条"));
    EXPECT_FALSE(shown(QStringLiteral("account-page-previous"))->isEnabled());
    // Two steps lead from page 1 to page 3, the last, where "next" has to go grey.
    click(QStringLiteral("account-page-next"));
    click(QStringLiteral("account-page-next"));
    EXPECT_EQ(shown<QLabel>(QStringLiteral("account-pager"))->text(), QStringLiteral("3 / 3 · 共 25 条"));
    EXPECT_FALSE(shown(QStringLiteral("account-page-next"))->isEnabled());
    QCoreApplication::processEvents();
    // The last page holds 25 − 20 = 5 rows. findChildren also counts hidden widgets, so rows of
    // the earlier pages must be gone, not just out of sight.
    EXPECT_EQ(page->findChildren<QWidget *>(QStringLiteral("account-item")).size(), 5);

    // A stored page past the end shows the last one; "previous" counts from there.
    state().setPage(7);
    EXPECT_EQ(shown<QLabel>(QStringLiteral("account-pager"))->text(), QStringLiteral("3 / 3 · 共 25 条"));
    click(QStringLiteral("account-page-previous"));
    EXPECT_EQ(state().page(), 2);

    // The search ignores case and outer spaces and looks at the status. It also goes back to page
    // 1, as the page shown before may not exist among the matches; 24 matches still fill three
    // pages.
    replaceText(QStringLiteral("account-content-search"), QStringLiteral("  PUBLISHED "));
    EXPECT_EQ(state().page(), 1);
    EXPECT_EQ(shown<QLabel>(QStringLiteral("account-pager"))->text(), QStringLiteral("1 / 3 · 共 24 条"));
    // Only the draft has this category, so the search reads that field as well.
    replaceText(QStringLiteral("account-content-search"), QStringLiteral("NOTES"));
    EXPECT_EQ(state().filtered().size(), 1u);

    replaceText(QStringLiteral("account-content-search"), QStringLiteral("nothing"));
    EXPECT_EQ(shown<QLabel>(QStringLiteral("account-pager"))->text(), QStringLiteral("1 / 1 · 共 0 条"));
    ASSERT_NE(shown<QWidget>(QStringLiteral("account-content-empty")), nullptr);
    click(QStringLiteral("account-content-clear-search"));
    // The state keeps the search text under "filter", apart from the widget; clearing has to empty
    // both.
    EXPECT_EQ(state().editor(QStringLiteral("filter")), QString());
    EXPECT_EQ(shown<QLineEdit>(QStringLiteral("account-content-search"))->text(), QString());

    // A fetch failure stays with its kind, not in the banner.
    app.site.respondFor("7", "GET", "/api/messages/mine", test_support::FakeSite::failure(500, QStringLiteral("留言服务暂停")));
    // open() already fetched this list with success. The failure shows up because selecting the
    // tab fetches again.
    state().selectTab(QStringLiteral("messages"));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(state().kindError(QStringLiteral("messages")), QStringLiteral("留言服务暂停"));
    EXPECT_EQ(state().error(), QString());
    EXPECT_TRUE(banner(QStringLiteral("account-content-error")).contains(QStringLiteral("留言服务暂停")));
}

TEST_F(UserCenterTest, DeletingSendsTheEncodedIdUnlessTheTabChangedMeanwhile)
{
    // The slash in the id would split the path in two if it were sent unencoded.
    serve("GET", "/api/user/articles/live/", Json::array({Json{{"id", "a/b"}, {"title", "Slash"}}}));
    serve("DELETE", "/api/user/articles/", Json::object());
    open();
    state().selectTab(QStringLiteral("articles"));
    ASSERT_TRUE(waitIdle());

    // The tab changes while the question is open: nothing is sent.
    click(QStringLiteral("account-item-delete"));
    QWidget *dialog = waitForDialog(page.get(), QStringLiteral("site-confirm"));
    ASSERT_NE(dialog, nullptr);
    // The confirm button is pressed only after this change, so the tab must be compared again once
    // the question is answered.
    state().selectTab(QStringLiteral("profile"));
    dialog->findChild<QAbstractButton *>(QStringLiteral("site-confirm-ok"))->click();
    // A request that must not come can only be given time to appear.
    QTest::qWait(100);
    // Ending the prefix in "a" leaves out the list fetches, whose path goes on with "live/".
    EXPECT_TRUE(sent("/api/user/articles/a").isEmpty());

    state().selectTab(QStringLiteral("articles"));
    ASSERT_TRUE(waitIdle());
    // Counted after the tab's own fetch has ended, so a rise by one can only come from the delete.
    const qsizetype fetched = sent("/api/user/articles/live/").size();
    click(QStringLiteral("account-item-delete"));
    dialog = waitForDialog(page.get(), QStringLiteral("site-confirm"));
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QAbstractButton *>(QStringLiteral("site-confirm-ok"))->click();
    // The click returns before the request is out, so the test waits for the request first and for
    // idle second; the other way round, idle could be true too early.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !sent("/api/user/articles/a").isEmpty(); }, 3000));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(sent("/api/user/articles/a")[0].method, QByteArray("DELETE"));
    EXPECT_EQ(sent("/api/user/articles/a")[0].target, QByteArray("/api/user/articles/a%2Fb"));
    EXPECT_EQ(state().notice(), QStringLiteral("已删除"));
    // A successful delete fetches the list once more.
    EXPECT_EQ(sent("/api/user/articles/live/").size(), fetched + 1);
}

TEST_F(UserCenterTest, MessageDraftSurvivesCancelAndRefusalAndEmptiesOnSave)
{
    const Json message = Json{{"id", 41}, {"content", "first words"}, {"article_id", nullptr}};
    serve("GET", "/api/messages/mine", Json::array({message}));
    open();
    state().selectTab(QStringLiteral("messages"));
    ASSERT_TRUE(waitIdle());
    const QString key = state().messageDraftKey(message);
    // The key holds both the account id and the message id, so two accounts on one device, or two
    // messages, do not share a draft.
    EXPECT_TRUE(key.endsWith(QStringLiteral(":7.message-edit.41")));
    // Gives null when the dialog does not open, which the callers assert on.
    const auto editor = [this] {
        QWidget *dialog = waitForDialog(page.get(), QStringLiteral("account-message-edit"));
        return dialog ? dialog->findChild<QPlainTextEdit *>(QStringLiteral("account-message-editor")) : nullptr;
    };
    const auto close = [this](const char *button) {
        page->findChild<QDialog *>(QStringLiteral("account-message-edit"))
            ->findChild<QAbstractButton *>(QString::fromLatin1(button))
            ->click();
        // The next opening looks the dialog up by the same name, so the old one has to be gone or
        // hidden first.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !page->findChild<QDialog *>(QStringLiteral("account-message-edit"))
                                                        || !page->findChild<QDialog *>(QStringLiteral("account-message-edit"))->isVisible(); },
                                    2000));
        // Leaves time for the work that follows the closing before a test reads the draft or the
        // state.
        QTest::qWait(400);
    };
    // The draft is read from device storage rather than from the page, which proves that it was
    // really stored.
    core::DeviceRoomStorage &storage = app.room().storage();

    click(QStringLiteral("account-item-edit"));
    QPlainTextEdit *edit = editor();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->toPlainText(), QStringLiteral("first words"));
    edit->setPlainText(QStringLiteral("typed, then cancelled"));
    close("account-message-cancel");
    // Cancel keeps the typed text as a draft and sends nothing to the site.
    EXPECT_EQ(test_support::waitFor(storage.draft(key)), QStringLiteral("typed, then cancelled"));
    EXPECT_TRUE(sent("/api/messages/41").isEmpty());

    // Reopened with the draft; the site refuses: the draft stays.
    app.site.respondFor("7", "PATCH", "/api/messages/41", test_support::FakeSite::failure(400, QStringLiteral("内容不合规")));
    click(QStringLiteral("account-item-edit"));
    edit = editor();
    ASSERT_NE(edit, nullptr);
    // The draft takes precedence over the message's own content, which is still "first words".
    EXPECT_EQ(edit->toPlainText(), QStringLiteral("typed, then cancelled"));
    close("account-message-save");
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(state().error(), QStringLiteral("内容不合规"));
    // The refused save went out with this very text; dropping the draft before the site agreed
    // would have lost it.
    EXPECT_EQ(test_support::waitFor(storage.draft(key)), QStringLiteral("typed, then cancelled"));

    // Replaces the refusal registered above for the same account, method and path.
    serve("PATCH", "/api/messages/41", Json::object());
    click(QStringLiteral("account-item-edit"));
    edit = editor();
    ASSERT_NE(edit, nullptr);
    edit->setPlainText(QStringLiteral("final words"));
    close("account-message-save");
    ASSERT_TRUE(waitIdle());
    // One request was refused and one accepted; the cancelled edit sent none. Index 1 below is the
    // accepted one.
    ASSERT_EQ(sent("/api/messages/41").size(), 2);
    EXPECT_EQ(bodyOf(sent("/api/messages/41")[1]), (Json{{"content", "final words"}}));
    EXPECT_EQ(state().notice(), QStringLiteral("留言已保存；修改后将重新审核"));
    // An empty string is what storage gives once the draft has been cleared.
    EXPECT_EQ(test_support::waitFor(storage.draft(key)), QString());
}

} // namespace account_test
