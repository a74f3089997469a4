/*
 * Drives the management page through its buttons, fields and dialogs and checks both what the user
 * sees (labels, enabled states, notices, error lines) and what reaches the site (method, target,
 * body). The page loads as it opens, so a test scripts the site's answers first and then opens the
 * page as a moderator or an administrator. After a click it answers the dialog, if there is one,
 * and waits for the request or for the page to fall idle before reading results. The scripted site
 * keeps its request record for the whole test, so checks either take the last matching request or
 * first establish that none has been sent.
 */
#include "management_fixture.h"

#include "site_shell/site_switch.h"

namespace admin_test {

namespace {

// Numbers the rows from 1 and alternates the status: odd ids are published, even ids are drafts.
// articles(25) therefore holds 13 published rows and 12 drafts, and the expected totals of the
// paging test depend on that split.
Json articles(int count)
{
    // Starting from an explicit array makes a count of zero give an empty list; a default-built
    // Json would be null.
    Json rows = Json::array();
    for (int id = 1; id <= count; ++id)
        rows.push_back(Json{{"id", id}, {"title", "Post " + std::to_string(id)}, {"status", id % 2 ? "published" : "draft"}});
    return rows;
}

} // namespace

// The list panels and the administration panels over scripted site answers.
class ManagementListTest : public ManagementFixture
{
protected:
    // The sign-in has to come before open, because the account decides what the page loads.
    // Answers the first load needs must be scripted before this call.
    ManagementPage *asModerator(const QString &path = QStringLiteral("/admin"))
    {
        signIn("mod", "pw5");
        return open(path);
    }
    // Sets up the site session, the administrator cookie and the scripted role before opening,
    // since the page settles its panels from them while it loads. A test that changes role calls
    // this again and must go on with the page it returns.
    ManagementPage *asAdministrator(const char *role, const QString &path)
    {
        signIn("root", "pw9");
        holdAdminCookie();
        adminMe(role);
        return open(path);
    }
    // A fatal assertion leaves only this helper, not the calling test, so a failed click is
    // recorded and the test runs on to its next step. The enabled check matters because Qt ignores
    // click() on a disabled button; without it the failure would show up later as a request that
    // never arrives.
    void click(ManagementPage *page, const QString &name, const QString &itemId = {})
    {
        QAbstractButton *found = button(page, name, itemId);
        ASSERT_NE(found, nullptr) << name.toStdString() << " " << itemId.toStdString();
        ASSERT_TRUE(found->isEnabled()) << name.toStdString();
        found->click();
    }
    // A button that doesn't exist counts as not enabled, so a false result means either absent or
    // disabled.
    bool enabled(ManagementPage *page, const QString &name, const QString &itemId)
    {
        QAbstractButton *found = button(page, name, itemId);
        return found && found->isEnabled();
    }
    // Gives the targets in the order the site recorded them, query string included. The match is
    // by prefix: asking for /api/moderation/articles/12 also finds
    // /api/moderation/articles/12/delete. The method has to be compared separately because reads
    // and writes share the same prefixes.
    QList<QByteArray> sent(const QByteArray &method, const QByteArray &prefix) const
    {
        QList<QByteArray> targets;
        for (const auto &request : app.site.requests(prefix)) {
            if (request.method == method)
                targets << request.target;
        }
        return targets;
    }
};

// The scripted site returns the same 25 rows whatever the query asks for, so the page itself must
// do the slicing, filtering and counting that the labels show. At 10 rows a page, 25 rows make 3
// pages.
TEST_F(ManagementListTest, PagesSearchesAndFiltersAWholeList)
{
    app.site.respondFor(QString(), "GET", "/api/moderation/articles", FakeSite::ok(articles(25)));
    ManagementPage *page = asModerator();
    EXPECT_EQ(label(page, QStringLiteral("pager-position")), u"1 / 3 · 共 25 条");
    EXPECT_FALSE(button(page, QStringLiteral("pager-previous"))->isEnabled());
    click(page, QStringLiteral("pager-next"));
    ASSERT_TRUE(idle(page));
    EXPECT_EQ(label(page, QStringLiteral("pager-position")), u"2 / 3 · 共 25 条");
    // The page number, search and status still go out in the query, even though this answer
    // ignores them.
    EXPECT_EQ(sent("GET", "/api/moderation/articles").last(), QByteArray("/api/moderation/articles?limit=10&page=2&search=&status=all"));

    // Page 7 lies beyond the end, so the position is held at the last page, 3, where the next
    // button must be off.
    page->state().goToPage(7);
    ASSERT_TRUE(idle(page));
    EXPECT_EQ(label(page, QStringLiteral("pager-position")), u"3 / 3 · 共 25 条");
    EXPECT_FALSE(button(page, QStringLiteral("pager-next"))->isEnabled());

    // The 12 even ids are the drafts, which makes 2 pages. The view was on page 3, so changing the
    // filter must also go back to page 1.
    click(page, QStringLiteral("status-draft"));
    ASSERT_TRUE(idle(page));
    EXPECT_EQ(label(page, QStringLiteral("pager-position")), u"1 / 2 · 共 12 条");
    auto *search = page->findChild<QLineEdit *>(QStringLiteral("management-search"));
    // Typed in lower case while the titles begin with a capital, so the match has to ignore case.
    // Return is what applies the search.
    QTest::keyClicks(search, QStringLiteral("post 1"));
    QTest::keyClick(search, Qt::Key_Return);
    ASSERT_TRUE(idle(page));
    // Post 10, 12, 14, 16, 18 among the drafts.
    EXPECT_EQ(label(page, QStringLiteral("pager-position")), u"1 / 1 · 共 5 条");
    // The draft filter chosen earlier stays in force next to the search, and the space travels as
    // %20.
    EXPECT_EQ(sent("GET", "/api/moderation/articles").last(),
              QByteArray("/api/moderation/articles?limit=10&page=1&search=post%201&status=draft"));

    // Replaces the 25-row answer. Pressing the panel that is already open makes the page read the
    // list again.
    app.site.respondFor(QString(), "GET", "/api/moderation/articles", FakeSite::ok(Json::array()));
    click(page, QStringLiteral("panel-articles"));
    ASSERT_TRUE(idle(page));
    EXPECT_EQ(label(page, QStringLiteral("management-empty")), u"暂无内容");
    // An empty list still counts as one page, so the position reads 1 / 1 and not 1 / 0, with both
    // pager buttons off.
    EXPECT_EQ(label(page, QStringLiteral("pager-position")), u"1 / 1 · 共 0 条");
    EXPECT_FALSE(button(page, QStringLiteral("pager-previous"))->isEnabled());
    EXPECT_FALSE(button(page, QStringLiteral("pager-next"))->isEnabled());
}

// Here the site does the paging, unlike the article list: the answer carries one row but declares
// 13 in total, and the pager has to follow the declared numbers.
TEST_F(ManagementListTest, SummaryCardsAndSitePagedAssets)
{
    // Three shapes of summary entry: an object, whose "all" count goes on the card (12, not the 10
    // published), a plain number, and a key the page doesn't know, which must produce no card.
    app.site.respondFor(QString(), "GET", "/api/moderation/summary",
                        FakeSite::ok(Json{{"articles", {{"all", 12}, {"published", 10}}}, {"todayViews", 3}, {"extra", 1}}));
    // The slash in the id is deliberate: it shows whether the id is escaped when it becomes part
    // of a request path.
    app.site.respondFor(QString(), "GET", "/api/assets/gallery",
                        FakeSite::ok(Json{{"assets", Json::array({Json{{"id", "a/b"}, {"title", "Cat"}, {"public_url", "https://cdn.example/cat.png"}}})},
                                          {"pagination", {{"total", 13}, {"totalPages", 2}}}}));
    app.site.respondFor(QString(), "POST", "/api/assets/", FakeSite::ok());
    ManagementPage *page = asModerator();
    QStringList cards;
    // Joins key and value into one string per card, so a single comparison covers which cards
    // exist, their order and their figures.
    for (QWidget *card : page->findChildren<QWidget *>(QStringLiteral("metric-card")))
        cards << card->property("metricKey").toString() + u'=' + card->findChild<QLabel *>(QStringLiteral("metric-value"))->text();
    EXPECT_EQ(cards, (QStringList{"articles=12", "todayViews=3"}));

    click(page, QStringLiteral("panel-gallery"));
    ASSERT_TRUE(idle(page));
    // Assets are asked for 12 at a time, not 10 as articles are, which fits the declared 13 rows
    // on 2 pages.
    EXPECT_EQ(sent("GET", "/api/assets/gallery").last(), QByteArray("/api/assets/gallery?scope=all&limit=12&page=1&search="));
    EXPECT_EQ(label(page, QStringLiteral("pager-position")), u"1 / 2 · 共 13 条");
    click(page, QStringLiteral("action-open"), QStringLiteral("a/b"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.urlLauncher->opened.isEmpty(); }, 2000));
    EXPECT_EQ(app.urlLauncher->opened.last(), QUrl(QStringLiteral("https://cdn.example/cat.png")));

    // The request goes out only once the confirmation is accepted, so the dialog has to be
    // answered before waiting for the POST.
    click(page, QStringLiteral("action-delete"), QStringLiteral("a/b"));
    answerDialog(QStringLiteral("site-confirm"), QStringLiteral("site-confirm-ok"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sent("POST", "/api/assets/").isEmpty(); }, 3000));
    // The slash must arrive as %2F; left as it is, it would split the id into two path segments
    // and address something else.
    EXPECT_EQ(sent("POST", "/api/assets/"), (QList<QByteArray>{"/api/assets/a%2Fb/delete"}));
    ASSERT_TRUE(idle(page));
    EXPECT_EQ(page->state().notice(), u"已删除");
}

// Covers which categories may be deleted, how the row buttons follow the article's state, and the
// requests behind deleting an article and adding a category.
TEST_F(ManagementListTest, ArticlesCategoriesAndDeletion)
{
    app.site.respondFor(QString(), "GET", "/api/moderation/articles",
                        FakeSite::ok(Json::array({Json{{"id", 12}, {"title", "Hello"}, {"status", "published"}, {"pinned_at", nullptr}}})));
    // The protected flag comes as true, as the number 1 and as false. The first two must both
    // count as protected, which leaves only category 3 with a delete button.
    app.site.respondFor(QString(), "GET", "/api/moderation/article-categories",
                        FakeSite::ok(Json::array({Json{{"id", 1}, {"name", "默认"}, {"protected", true}},
                                                  Json{{"id", 2}, {"name", "旧"}, {"protected", 1}},
                                                  Json{{"id", 3}, {"name", "杂谈"}, {"protected", false}}})));
    app.site.respondFor(QString(), "POST", "/api/moderation/", FakeSite::ok());
    app.site.respondFor(QString(), "DELETE", "/api/moderation/", FakeSite::ok());
    ManagementPage *page = asModerator();
    QStringList deletable;
    for (QWidget *chip : page->findChildren<QWidget *>(QStringLiteral("category-chip"))) {
        if (chip->findChild<QAbstractButton *>(QStringLiteral("category-delete")))
            deletable << chip->property("itemId").toString();
    }
    EXPECT_EQ(deletable, (QStringList{"3"}));
    // The captions name the action, not the state: a published article offers to be taken down,
    // and one whose pinned_at is null offers to be pinned.
    EXPECT_EQ(button(page, QStringLiteral("action-toggle-status"), QStringLiteral("12"))->text(), u"下架");
    EXPECT_EQ(button(page, QStringLiteral("action-toggle-pin"), QStringLiteral("12"))->text(), u"置顶");

    click(page, QStringLiteral("action-delete"), QStringLiteral("12"));
    answerDialog(QStringLiteral("site-confirm"), QStringLiteral("site-confirm-ok"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sent("POST", "/api/moderation/articles/12").isEmpty(); }, 3000));
    // Deleting an article is a POST to a path ending in /delete, not an HTTP DELETE.
    EXPECT_EQ(sent("POST", "/api/moderation/articles/12"), (QList<QByteArray>{"/api/moderation/articles/12/delete"}));
    ASSERT_TRUE(idle(page));

    click(page, QStringLiteral("category-add"));
    answerDialog(QStringLiteral("management-form"), QStringLiteral("management-form-save"),
                 [](QDialog *dialog) { typeInto(dialog, 0, QStringLiteral(" 新分类 ")); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sent("POST", "/api/moderation/article-categories").isEmpty(); }, 3000));
    // The category name is sent exactly as typed, outer spaces included. The nickname form in the
    // users test differs, as it drops them.
    EXPECT_EQ(bodyOf(last("POST", "/api/moderation/article-categories")), (Json{{"name", " 新分类 "}}));
    ASSERT_TRUE(idle(page));
    EXPECT_EQ(page->state().notice(), u"分类已添加");
}

// The four messages cover the ways an approval can go: 1 can be approved but links to outside
// hosts, 2 is already approved, 3 is blocked, and 4 arrived without a review digest. An approval
// has to send back the digest that came with the message.
TEST_F(ManagementListTest, ApprovingMessages)
{
    const Json hosts = Json::array({"a.example", "b.example"});
    app.site.respondFor(QString(), "GET", "/api/moderation/messages",
                        FakeSite::ok(Json::array({
                            Json{{"id", 1}, {"content", "hi"}, {"moderation", {{"reviewDigest", "d1"}, {"externalHosts", hosts}}}},
                            Json{{"id", 2}, {"status", "approved"}, {"moderation", {{"reviewDigest", "d2"}}}},
                            Json{{"id", 3}, {"moderation", {{"reviewDigest", "d3"}, {"blocked", true}}}},
                            Json{{"id", 4}, {"content", "no digest"}},
                        })));
    app.site.respondFor(QString(), "POST", "/api/moderation/messages/", FakeSite::ok());
    ManagementPage *page = asModerator();
    click(page, QStringLiteral("panel-messages"));
    ASSERT_TRUE(idle(page));
    EXPECT_FALSE(enabled(page, QStringLiteral("action-approve"), QStringLiteral("2")));
    EXPECT_FALSE(enabled(page, QStringLiteral("action-approve"), QStringLiteral("3")));
    // The hosts are shown on the row itself, so the moderator can read them before pressing
    // approve.
    EXPECT_EQ(label(page, QStringLiteral("row-hosts")), u"外部链接：a.example、b.example");

    click(page, QStringLiteral("action-approve"), QStringLiteral("1"));
    answerDialog(QStringLiteral("site-confirm"), QStringLiteral("site-confirm-cancel"));
    // After a cancel there is no event to wait for. The short pause gives a request sent by
    // mistake time to show up before the record is checked.
    QTest::qWait(100);
    EXPECT_TRUE(sent("POST", "/api/moderation/messages/").isEmpty());
    EXPECT_EQ(page->state().notice(), u"");

    // Message 4 has an enabled button, but with no digest to send back the page refuses on its
    // own: no request goes out, and the error line asks for the messages to be read again.
    click(page, QStringLiteral("action-approve"), QStringLiteral("4"));
    ASSERT_TRUE(idle(page));
    EXPECT_EQ(errorLine(page), u"请重新读取留言后审核");
    EXPECT_TRUE(sent("POST", "/api/moderation/messages/").isEmpty());

    click(page, QStringLiteral("action-approve"), QStringLiteral("1"));
    answerDialog(QStringLiteral("site-confirm"), QStringLiteral("site-confirm-ok"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sent("POST", "/api/moderation/messages/").isEmpty(); }, 3000));
    EXPECT_EQ(sent("POST", "/api/moderation/messages/"), (QList<QByteArray>{"/api/moderation/messages/1/approve"}));
    // Compared as dumped text, so the order of the keys is checked as well. The digest is the one
    // loaded with message 1, and the external-link flag is true for this message, which has
    // outside hosts.
    EXPECT_EQ(core::jsonDump(bodyOf(last("POST", "/api/moderation/messages/1/approve"))),
              R"({"reviewDigest":"d1","confirmExternalLink":true})");
    ASSERT_TRUE(idle(page));
    EXPECT_EQ(page->state().notice(), u"留言已通过");
}

// The same three accounts are viewed first by an admin, who may change none of them, and then by a
// super_admin, whose choices depend on the role of the account in each row.
TEST_F(ManagementListTest, UsersFollowTheViewersRole)
{
    const Json users = Json::array({Json{{"id", "1"}, {"username", "admin"}, {"role", "super_admin"}},
                                    Json{{"id", "2"}, {"username", "helper"}, {"role", "admin"}},
                                    Json{{"id", "a/b"}, {"username", "kai"}, {"nickname", "Kai"}, {"role", "user"}}});
    app.site.respondFor(QString(), "GET", "/api/admin/users", FakeSite::ok(users));
    // A catch-all for the other administration reads. The test relies on the users list above
    // still being answered with its own rows although this prefix covers it too.
    app.site.respondFor(QString(), "GET", "/api/admin/", FakeSite::ok(Json::object()));
    ManagementPage *page = asAdministrator("admin", QStringLiteral("/terminal?panel=users"));
    for (const char *id : {"1", "2", "a/b"}) {
        for (const char *name : {"action-user-nickname", "action-user-password", "action-role-user", "action-role-admin",
                                 "action-role-banned", "action-delete"})
            EXPECT_FALSE(enabled(page, QString::fromLatin1(name), QString::fromLatin1(id))) << id << " " << name;
    }

    app.site.respondFor(QString(), "PATCH", "/api/admin/users/", FakeSite::ok());
    app.site.respondFor(QString(), "POST", "/api/admin/users/", FakeSite::ok());
    // Opens the page again under the stronger role, and the checks from here on use this new page.
    page = asAdministrator("super_admin", QStringLiteral("/terminal?panel=users"));
    struct Case
    {
        const char *id;
        bool user, admin, banned, remove;
    };
    // Account 1 is a super_admin and offers nothing. Account 2 is an admin: it can become a user
    // or be banned, but it can't be deleted and can't be given the role it already has. Account
    // a/b is a plain user, so everything but the user role is on offer.
    for (const Case &c : {Case{"1", false, false, false, false}, Case{"2", true, false, true, false},
                          Case{"a/b", false, true, true, true}}) {
        SCOPED_TRACE(c.id);
        const QString id = QString::fromLatin1(c.id);
        EXPECT_EQ(enabled(page, QStringLiteral("action-role-user"), id), c.user);
        EXPECT_EQ(enabled(page, QStringLiteral("action-role-admin"), id), c.admin);
        EXPECT_EQ(enabled(page, QStringLiteral("action-role-banned"), id), c.banned);
        EXPECT_EQ(enabled(page, QStringLiteral("action-delete"), id), c.remove);
    }

    click(page, QStringLiteral("action-role-admin"), QStringLiteral("a/b"));
    // The callback looks at the dialog before the OK button is pressed. The question must use the
    // nickname Kai, not the username kai.
    answerDialog(QStringLiteral("site-confirm"), QStringLiteral("site-confirm-ok"), [](QDialog *dialog) {
        QStringList texts;
        for (QLabel *text : dialog->findChildren<QLabel *>())
            texts << text->text();
        EXPECT_TRUE(texts.contains(QStringLiteral("将「Kai」设置为管理员？"))) << texts.join('|').toStdString();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sent("PATCH", "/api/admin/users/").isEmpty(); }, 3000));
    EXPECT_EQ(sent("PATCH", "/api/admin/users/"), (QList<QByteArray>{"/api/admin/users/a%2Fb/role"}));
    EXPECT_EQ(bodyOf(last("PATCH", "/api/admin/users/a%2Fb/role")), (Json{{"role", "admin"}}));
    ASSERT_TRUE(idle(page));

    // Nicknames and passwords are checked before anything is sent.
    struct Edit
    {
        const char *button;
        QString typed;
        const char *error;
    };
    // Both values miss their limit by one: 33 characters where 32 are allowed, and 7 where at
    // least 8 are needed.
    const Edit refused[] = {
        {"action-user-nickname", QString(33, u'n'), "昵称应为 1 至 32 个字符"},
        {"action-user-password", QStringLiteral("1234567"), "新密码至少 8 位"},
    };
    for (const Edit &edit : refused) {
        SCOPED_TRACE(edit.button);
        click(page, QString::fromLatin1(edit.button), QStringLiteral("a/b"));
        answerDialog(QStringLiteral("management-form"), QStringLiteral("management-form-save"),
                     [&](QDialog *dialog) { typeInto(dialog, 0, edit.typed); });
        // Waits for this case's own text, because on the second round the line may still show the
        // error from the first.
        EXPECT_TRUE(QTest::qWaitFor([&] { return errorLine(page) == QString::fromUtf8(edit.error); }, 3000)) << errorLine(page).toStdString();
        ASSERT_TRUE(idle(page));
    }
    // Neither refused edit reached the site. It also means that the first POST found below must be
    // the nickname change.
    EXPECT_TRUE(sent("POST", "/api/admin/users/").isEmpty());
    click(page, QStringLiteral("action-user-nickname"), QStringLiteral("a/b"));
    answerDialog(QStringLiteral("management-form"), QStringLiteral("management-form-save"),
                 [](QDialog *dialog) { typeInto(dialog, 0, QStringLiteral("  Kai 2  ")); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sent("POST", "/api/admin/users/").isEmpty(); }, 3000));
    // Outer spaces are dropped before sending, while the one inside the name stays.
    EXPECT_EQ(bodyOf(last("POST", "/api/admin/users/a%2Fb/nickname")), (Json{{"nickname", "Kai 2"}}));
    ASSERT_TRUE(idle(page));
}

// Goes through three administration panels in one session. The request record therefore mixes
// link, password and notification requests, and the checks pick theirs out by path.
TEST_F(ManagementListTest, LinksAccountAndNotifications)
{
    app.site.respondFor(QString(), "GET", "/api/admin/links",
                        FakeSite::ok(Json::array({Json{{"id", "7"}, {"name", "Friend"}, {"url", "https://friend.example"},
                                                       {"status", "pending"}, {"backlink_status", "missing"}}})));
    // No address is bound and receiving is off, which has to show up as the unbound label and a
    // disabled moderation switch.
    app.site.respondFor(QString(), "GET", "/api/admin/notification-preferences",
                        FakeSite::ok(Json{{"email", nullptr}, {"canReceive", false}, {"emailNotifyModeration", false}}));
    // Only one of the settings switches is present in the answer, so the others have to fall back
    // to off.
    app.site.respondFor(QString(), "GET", "/api/admin/settings", FakeSite::ok(Json{{"emailNotifyLikes", true}}));
    app.site.respondFor(QString(), "GET", "/api/admin/", FakeSite::ok(Json::object()));
    app.site.respondFor(QString(), "POST", "/api/admin/", FakeSite::ok());
    ManagementPage *page = asAdministrator("super_admin", QStringLiteral("/terminal?panel=links"));

    click(page, QStringLiteral("management-create-link"));
    // Form fields are addressed by position. Field 2 is a multi-line editor, so its text is set
    // directly, and field 3 is left alone to show that it goes out as an empty avatar_url.
    answerDialog(QStringLiteral("management-form"), QStringLiteral("management-form-save"), [](QDialog *dialog) {
        typeInto(dialog, 0, QStringLiteral(" Friend "));
        typeInto(dialog, 1, QStringLiteral("https://friend.example"));
        dialog->findChild<QPlainTextEdit *>(QStringLiteral("form-field-2"))->setPlainText(QStringLiteral("line 1\nline 2"));
        typeInto(dialog, 4, QStringLiteral("https://friend.example/links"));
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sent("POST", "/api/admin/links").isEmpty(); }, 3000));
    // The dumped text fixes the key order too. The spaces around the name are kept, and the line
    // break survives as an escaped \n.
    EXPECT_EQ(core::jsonDump(bodyOf(last("POST", "/api/admin/links"))),
              R"({"name":" Friend ","url":"https://friend.example","description":"line 1\nline 2","avatar_url":"","backlink_url":"https://friend.example/links"})");
    ASSERT_TRUE(idle(page));
    click(page, QStringLiteral("action-link-active"), QStringLiteral("7"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sent("POST", "/api/admin/links/7/status").isEmpty(); }, 3000));
    EXPECT_EQ(bodyOf(last("POST", "/api/admin/links/7/status")), (Json{{"status", "active"}}));
    ASSERT_TRUE(idle(page));
    EXPECT_EQ(page->state().notice(), u"友链状态已更新");

    click(page, QStringLiteral("panel-account"));
    ASSERT_TRUE(idle(page));
    // Account fields are found by their visible Chinese caption. The old text is cleared first,
    // because typed keys would otherwise be added to it. A failed assertion leaves just this
    // lambda.
    auto fill = [&](const char *key, const QString &text) {
        auto *edit = page->findChild<QLineEdit *>(QStringLiteral("field-") + QString::fromUtf8(key));
        ASSERT_NE(edit, nullptr) << key;
        edit->clear();
        QTest::keyClicks(edit, text);
    };
    fill("当前密码", QStringLiteral("old pass"));
    // Five characters, with the confirmation still empty: the length rule must be reported before
    // the mismatch.
    fill("新密码", QStringLiteral("short"));
    click(page, QStringLiteral("account-update-password"));
    ASSERT_TRUE(idle(page));
    EXPECT_EQ(errorLine(page), u"新密码至少 8 位");
    fill("新密码", QStringLiteral("new pass 1"));
    fill("确认新密码", QStringLiteral("new pass 2"));
    click(page, QStringLiteral("account-update-password"));
    ASSERT_TRUE(idle(page));
    EXPECT_EQ(errorLine(page), u"两次新密码不一致");
    EXPECT_TRUE(sent("POST", "/api/admin/password").isEmpty());
    // A refused attempt keeps what was typed, so the next try only has to correct the
    // confirmation.
    EXPECT_EQ(page->findChild<QLineEdit *>(QStringLiteral("field-当前密码"))->text(), u"old pass");
    fill("确认新密码", QStringLiteral("new pass 1"));
    click(page, QStringLiteral("account-update-password"));
    // Waits for both the notice and the end of the action, so the body and the emptied field are
    // read after everything has settled. The confirmation itself isn't sent.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->state().notice() == u"管理员密码已更新" && !page->state().busy(); }, 3000));
    EXPECT_EQ(bodyOf(last("POST", "/api/admin/password")), (Json{{"currentPassword", "old pass"}, {"newPassword", "new pass 1"}}));
    EXPECT_EQ(page->findChild<QLineEdit *>(QStringLiteral("field-新密码"))->text(), u"");

    click(page, QStringLiteral("panel-notifications"));
    ASSERT_TRUE(idle(page));
    EXPECT_EQ(label(page, QStringLiteral("notifications-email")), u"接收邮箱：未绑定");
    EXPECT_FALSE(page->findChild<site_shell::SiteSwitch *>(QStringLiteral("switch-emailNotifyModeration"))->isEnabled());
    // The replies switch wasn't in the loaded settings and so starts off; one click makes it true.
    page->findChild<site_shell::SiteSwitch *>(QStringLiteral("switch-emailNotifyReplies"))->click();
    click(page, QStringLiteral("notifications-save"));
    ASSERT_TRUE(idle(page));
    // Saving makes two POSTs to different paths. Keeping path and raw body in the recorded order
    // checks that the preferences go first and the settings second.
    QList<QByteArray> saved;
    for (const auto &request : app.site.requests("/api/admin/")) {
        if (request.method == "POST"
            && (request.path() == "/api/admin/notification-preferences" || request.path() == "/api/admin/settings"))
            saved << request.path() + ' ' + request.body;
    }
    // The likes value comes back as loaded, the replies value reflects the click, and the
    // unusual-login value, which the site never gave, is sent as false.
    EXPECT_EQ(saved, (QList<QByteArray>{
                         R"(/api/admin/notification-preferences {"emailNotifyModeration":false})",
                         R"(/api/admin/settings {"emailNotifyReplies":true,"emailNotifyLikes":true,"emailNotifyUnusualLogin":false})"}));
    EXPECT_EQ(page->state().notice(), u"通知设置已保存");
}

// The scripted settings include the storage secret. The test checks that an admin gets no bucket
// field and doesn't send the bucket, and that a super_admin gets a secret field that never shows
// the loaded value.
TEST_F(ManagementListTest, SettingsPerRoleWithoutTheSecret)
{
    const Json settings{{"siteTitle", "Orvessa"}, {"sakuraEffect", true}, {"ossAccessKeySecret", "s3cret"},
                        {"ossBucket", "box"}, {"ossEnabled", true}};
    app.site.respondFor(QString(), "GET", "/api/admin/settings", FakeSite::ok(settings));
    app.site.respondFor(QString(), "GET", "/api/admin/", FakeSite::ok(Json::object()));
    app.site.respondFor(QString(), "POST", "/api/admin/settings/oss-test",
                        FakeSite::ok(Json{{"usable", false}, {"checks", Json::array({Json{{"name", "连接"}, {"status", "ok"}},
                                                                                     Json{{"name", "写入"}, {"status", "fail"}, {"message", "拒绝"}}})}}));
    app.site.respondFor(QString(), "POST", "/api/admin/settings", FakeSite::ok());
    ManagementPage *page = asAdministrator("admin", QStringLiteral("/terminal?panel=settings"));
    EXPECT_EQ(page->findChild<QLineEdit *>(QStringLiteral("field-siteTitle"))->text(), u"Orvessa");
    EXPECT_EQ(page->findChild<QLineEdit *>(QStringLiteral("field-ossBucket")), nullptr);
    click(page, QStringLiteral("settings-save"));
    ASSERT_TRUE(idle(page));
    Json body = bodyOf(last("POST", "/api/admin/settings"));
    // An admin saves 14 keys. The bucket isn't among them even though the site's answer contained
    // it, while the values the admin does see are carried through.
    EXPECT_EQ(body.size(), 14u);
    EXPECT_FALSE(body.contains("ossBucket"));
    EXPECT_EQ(body["sakuraEffect"], true);
    EXPECT_EQ(body.begin().key(), "siteTitle");

    app.site.respondFor(QString(), "POST", "/api/assets/oss-scan", FakeSite::ok(Json{{"scannedCount", 4}, {"importedCount", 3}}));
    page = asAdministrator("super_admin", QStringLiteral("/terminal?panel=settings"));
    auto *secret = page->findChild<QLineEdit *>(QStringLiteral("field-ossAccessKeySecret"));
    ASSERT_NE(secret, nullptr);
    // The field stays empty although the answer held a value, and what is typed into it is masked.
    EXPECT_EQ(secret->text(), u"");
    EXPECT_EQ(secret->echoMode(), QLineEdit::Password);
    click(page, QStringLiteral("settings-save"));
    ASSERT_TRUE(idle(page));
    body = bodyOf(last("POST", "/api/admin/settings"));
    // That is 13 more than the 14 keys an admin sends. The untouched secret goes out as an empty
    // string, so the loaded value is not sent back either.
    EXPECT_EQ(body.size(), 27u);
    EXPECT_EQ(body["ossAccessKeySecret"], "");
    EXPECT_EQ(body["ossBucket"], "box");

    click(page, QStringLiteral("settings-oss-test"));
    QString report;
    // The page must still be busy while the report is open, so this has to be checked inside the
    // callback, before the dialog closes.
    answerDialog(QStringLiteral("management-report"), {}, [&](QDialog *dialog) {
        EXPECT_TRUE(page->state().busy());
        EXPECT_EQ(dialog->windowTitle(), u"对象存储检查结果");
        report = dialog->findChild<QPlainTextEdit *>(QStringLiteral("management-report-text"))->toPlainText();
    });
    // Each check becomes one line of name, status and message. The first check has no message,
    // which leaves a space after its ok.
    EXPECT_EQ(report, u"连接：ok \n写入：fail 拒绝");
    ASSERT_TRUE(idle(page));
    // The notice only says that the check has finished, although usable was false; the failure
    // itself is told in the report.
    EXPECT_EQ(page->state().notice(), u"检测已完成");

    click(page, QStringLiteral("settings-oss-scan"));
    // Letters go into field 1, and the request still carries maxKeys as the number 100.
    answerDialog(QStringLiteral("management-form"), QStringLiteral("management-form-save"),
                 [](QDialog *dialog) { typeInto(dialog, 1, QStringLiteral("abc")); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.site.requests("/api/assets/oss-scan").isEmpty(); }, 3000));
    EXPECT_EQ(core::jsonDump(bodyOf(app.site.requests("/api/assets/oss-scan").last())),
              R"({"assetType":"auto","visibility":"public","prefix":"","maxKeys":100})");
    ASSERT_TRUE(idle(page));
    // The skipped figure isn't worked out from the other two: 4 scanned and 3 registered would
    // leave 1, but the answer gave no skipped count, so 0 is shown.
    EXPECT_EQ(page->state().notice(), u"扫描 4 个，登记 3 个，跳过 0 个");
}

} // namespace admin_test
