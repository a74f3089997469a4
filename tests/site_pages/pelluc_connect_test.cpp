/*
 * Checks the consent pages that connect a bot client to a site account, first the rules and then
 * the pages. The rules turn a callback address into a command to copy, build the request body from
 * the page's link and decide whether the address the site answers with may be opened. The page
 * tests send decisions to the fake site and watch what the URL launcher receives. Throughout, a
 * link or answer that fails a rule must open nothing.
 */
#include "community_pages_fixture.h"
#include "site_pages/pelluc_connect_page.h"
#include "site_pages/pelluc_connect_state.h"
#include "site_pages/pelluc_consent.h"

#include <QClipboard>
#include <QGuiApplication>

namespace site_pages_test {

namespace {

namespace pelluc = site_pages::pelluc;
using site_pages::PellucConnectPage;

const QString kOrigin = QStringLiteral("https://orvessa.example");
// Code and state are 43 characters each, the length the refusal table varies by one in both
// directions.
const QString kCode = QStringLiteral("Abc123_-xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx");
const QString kState = QStringLiteral("SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS-_9");

// The query is taken as it stands, so callers percent-encode it themselves.
QUrl callback(const QString &query)
{
    return QUrl(kOrigin + QStringLiteral("/pelluc/astrbot/callback?") + query);
}

// Builds a query that passes. The extra text goes at the end, which lets a test repeat a parameter
// or add an error to an otherwise valid callback.
QString good(const QString &extra = {})
{
    return QStringLiteral("code=") + kCode + QStringLiteral("&state=") + kState + QStringLiteral("&iss=")
        + QString::fromLatin1(QUrl::toPercentEncoding(kOrigin)) + extra;
}

} // namespace

TEST(PellucConsent, ConfirmationCommand)
{
    // The command is compared to the last character, so any change in how it is put together fails
    // here.
    EXPECT_EQ(pelluc::confirmation(callback(good()), kOrigin),
              QStringLiteral("/Pelluc确认 eyJjb2RlIjoiQWJjMTIzXy14eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eCIsInN0YXRlIjoiU1NTU1NTU1NTU1NTU1"
                             "NTU1NTU1NTU1NTU1NTU1NTU1NTU1NTU1NTUy1fOSIsImlzcyI6Imh0dHBzOi8vb3J2ZXNzYS5leGFtcGxlIn0"));
    const QString iss = QStringLiteral("&iss=") + QString::fromLatin1(QUrl::toPercentEncoding(kOrigin));
    // Each row breaks one thing and keeps the rest valid. The foreign character, for example, is
    // %2B after 42 good ones: decoded, the code still has 43 characters, so only the plus sign can
    // be the reason for refusing it.
    const struct
    {
        const char *why;
        QString query;
    } refused[] = {
        {"42 characters", QStringLiteral("code=") + kCode.left(42) + QStringLiteral("&state=") + kState + iss},
        {"44 characters", QStringLiteral("code=") + kCode + QStringLiteral("&state=") + kState + QStringLiteral("a") + iss},
        {"a foreign character", QStringLiteral("code=") + kCode.left(42) + QStringLiteral("%2B&state=") + kState + iss},
        {"a repeated code", good(QStringLiteral("&code=") + kCode)},
        {"a missing state", QStringLiteral("code=") + kCode + iss},
        {"an error", good(QStringLiteral("&error=access_denied"))},
        {"an issuer with a trailing slash", QStringLiteral("code=") + kCode + QStringLiteral("&state=") + kState
                                                + QStringLiteral("&iss=https%3A%2F%2Forvessa.example%2F")},
        {"another issuer", QStringLiteral("code=") + kCode + QStringLiteral("&state=") + kState
                               + QStringLiteral("&iss=https%3A%2F%2Fother.example")},
    };
    for (const auto &row : refused) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(pelluc::confirmation(callback(row.query), kOrigin), std::nullopt);
    }
}

TEST(PellucConsent, BodyAndReturnAddress)
{
    // The link holds three traps: a plus sign between the scopes, state given twice, and an
    // approve of its own.
    const QUrl address(kOrigin + QStringLiteral("/pelluc/connect?client_id=c1&scope=pelluc:read+pelluc:events"
                                                "&state=s1&state=s2&approve=yes&redirect_uri=https%3A%2F%2Fbot.example%2Fcb"));
    // The plus becomes a space, the last state wins but keeps the first one's position, and the
    // link's approve gives way to the user's decision at the end. The dump is compared as text, so
    // the order of the members counts as well.
    EXPECT_EQ(pelluc::authorizationBody(address, true).dump(),
              R"({"client_id":"c1","scope":"pelluc:read pelluc:events","state":"s2","redirect_uri":"https://bot.example/cb","approve":true})");
    EXPECT_EQ(pelluc::authorizationBody(address, false)["approve"], false);

    // The target carries a query of its own, which plays no part in the comparison.
    const QUrl target(QStringLiteral("https://bot.example/cb?x=1"));
    // Scheme, host, port and path must agree, and user details are refused. Port 443 is the
    // default for https, so naming it changes nothing, while 8443 is another address. A longer
    // path is refused too.
    const std::pair<const char *, bool> cases[] = {
        {"https://bot.example/cb?code=1&state=2", true},
        {"https://bot.example:443/cb", true},
        {"http://bot.example/cb", false},
        {"https://me:pw@bot.example/cb", false},
        {"https://other.example/cb", false},
        {"https://bot.example:8443/cb", false},
        {"https://bot.example/cb/more", false},
        {"not an address at all", false},
    };
    for (const auto &[redirect, accepted] : cases) {
        SCOPED_TRACE(redirect);
        // Strict mode makes QUrl reject malformed text instead of repairing it, so the last row
        // arrives as an invalid address.
        EXPECT_EQ(pelluc::redirectAccepted(QUrl(QString::fromUtf8(redirect), QUrl::StrictMode), target), accepted);
    }
    // Without a target there is nothing to agree with, so even a well-formed address is refused.
    EXPECT_FALSE(pelluc::redirectAccepted(QUrl(QStringLiteral("https://bot.example/cb")), QUrl()));
    EXPECT_EQ(pelluc::clientName(QStringLiteral("ziduzerir-uvezi-ravizod")), QStringLiteral("AstrBot"));
    // An id the function does not know gets a general name.
    EXPECT_EQ(pelluc::clientName(QStringLiteral("other")), QStringLiteral("社区助手客户端"));
}

// Adds a consent link with a replaceable scope to the shared fixture, and a reader for the
// permission lines.
class PellucPageTest : public CommunityPagesTest
{
protected:
    // The scope goes into the query unencoded, so several scopes are joined with a plus sign.
    QString consent(const QString &scope = QStringLiteral("pelluc:read"))
    {
        return QStringLiteral("/pelluc/connect?client_id=ziduzerir-uvezi-ravizod&scope=") + scope
            + QStringLiteral("&state=s1&redirect_uri=https%3A%2F%2Fbot.example%2Fcb");
    }
    static QStringList permissions(const QWidget *page) { return texts(page, QStringLiteral("pelluc-permission")); }
};

TEST_F(PellucPageTest, GuestsAreAskedToSignInAndSendNothing)
{
    PellucConnectPage *page = open<PellucConnectPage>(consent());
    ASSERT_NE(page, nullptr);
    // One scope shows three lines; the approval test below asks for a second scope and gets four.
    EXPECT_EQ(permissions(page).size(), 3);
    ASSERT_NE(button(page, QStringLiteral("pelluc-sign-in")), nullptr);
    EXPECT_EQ(button(page, QStringLiteral("pelluc-approve")), nullptr);
    button(page, QStringLiteral("pelluc-sign-in"))->click();
    EXPECT_EQ(signInDialogs, 1);
    // Calls the state directly, past the missing button, to show that the state itself sends
    // nothing for a guest.
    test_support::waitFor(page->state().authorize(true));
    EXPECT_TRUE(app.site.requests("/api/pelluc/").isEmpty());
}

TEST_F(PellucPageTest, ApprovalOpensTheCheckedReturnAddressInFull)
{
    signIn();
    PellucConnectPage *page = open<PellucConnectPage>(consent(QStringLiteral("pelluc:read+pelluc:events")));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(permissions(page).size(), 4);
    EXPECT_TRUE(permissions(page).contains(QStringLiteral("• 订阅已审核通过的回复事件。")));
    app.site.respond("POST", "/api/pelluc/oauth/authorize",
                     FakeSite::ok(Json{{"redirect", "https://bot.example/cb?code=1&state=s1"}}));
    button(page, QStringLiteral("pelluc-approve"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.urlLauncher->opened.isEmpty(); }, 5000));
    // The query is ignored when the address is checked but must survive when it is opened, since
    // it carries the code and the state.
    EXPECT_EQ(app.urlLauncher->opened.constLast(), QUrl(QStringLiteral("https://bot.example/cb?code=1&state=s1")));
    EXPECT_EQ(bodyOf(app.site.requests("/api/pelluc/").constLast())["approve"], true);

    // Now the site answers with a foreign host, and the decision is a denial: a refusal's return
    // address is checked just like an approval's.
    app.site.respond("POST", "/api/pelluc/oauth/authorize", FakeSite::ok(Json{{"redirect", "https://evil.example/cb"}}));
    button(page, QStringLiteral("pelluc-deny"))->click();
    // Waits for the error as well, because an idle state alone does not show that the answer was
    // handled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->state().busy() && !page->state().error().isEmpty(); }, 5000));
    EXPECT_EQ(text(page, QStringLiteral("pelluc-error")), QStringLiteral("授权返回地址无效"));
    EXPECT_EQ(bodyOf(app.site.requests("/api/pelluc/").constLast())["approve"], false);
    // Still the one address from the approval.
    EXPECT_EQ(app.urlLauncher->opened.size(), 1);
}

TEST_F(PellucPageTest, AnAccountSwitchDuringTheDecisionOpensNothing)
{
    signIn();
    PellucConnectPage *page = open<PellucConnectPage>(consent());
    ASSERT_NE(page, nullptr);
    // The answer is held back so that the account can change while it is on its way. Its address
    // would be accepted, so only the switch can keep it from being opened.
    app.site.respond("POST", "/api/pelluc/oauth/authorize",
                     FakeSite::ok(Json{{"redirect", "https://bot.example/cb?code=1"}}).headDelay(300));
    button(page, QStringLiteral("pelluc-approve"))->click();
    // The label changes within the click, before any answer arrives.
    EXPECT_EQ(button(page, QStringLiteral("pelluc-approve"))->text(), QStringLiteral("正在处理…"));
    QTest::qWait(50);
    signIn("luna", "pw8");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->state().busy(); }, 5000));
    EXPECT_TRUE(app.urlLauncher->opened.isEmpty());
    // The late answer is dropped silently: it belongs to the earlier account, so the new one sees
    // no error either.
    EXPECT_TRUE(page->state().error().isEmpty());
}

TEST_F(PellucPageTest, CallbackCopiesTheCommandAndASiteChangeStopsThePage)
{
    // The issuer must be the origin the page runs against, so the fake site's own is used here
    // instead of the constant.
    const QString origin = app.site.origin();
    const QString path = QStringLiteral("/pelluc/astrbot/callback?code=") + kCode + QStringLiteral("&state=") + kState
        + QStringLiteral("&iss=") + QString::fromLatin1(QUrl::toPercentEncoding(origin));
    PellucConnectPage *page = open<PellucConnectPage>(path);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(text(page, QStringLiteral("pelluc-title")), QStringLiteral("最后一步，回到机器人私聊"));
    // A refused callback would turn into an empty text here.
    EXPECT_EQ(text(page, QStringLiteral("pelluc-command")), pelluc::confirmation(QUrl(origin + path), origin).value_or(QString()));
    button(page, QStringLiteral("pelluc-copy"))->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text(page, QStringLiteral("pelluc-command")));
    EXPECT_EQ(button(page, QStringLiteral("pelluc-copy"))->text(), QStringLiteral("已复制"));

    PellucConnectPage *denied = open<PellucConnectPage>(QStringLiteral("/pelluc/astrbot/callback?error=access_denied"));
    ASSERT_NE(denied, nullptr);
    EXPECT_EQ(text(denied, QStringLiteral("pelluc-title")), QStringLiteral("已取消连接"));

    // Starts from the current settings so that only the site address changes.
    core::RoomSettings settings = app.room().settings();
    settings.siteUrl = QStringLiteral("https://elsewhere.example");
    test_support::waitFor(app.room().configure(settings));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !text(denied, QStringLiteral("pelluc-site-changed")).isEmpty(); }, 2000));
    EXPECT_EQ(text(denied, QStringLiteral("pelluc-site-changed")), QStringLiteral("站点已更改，请重新打开授权链接。"));
    // The notice replaces the content: a link opened for the old site must not be acted on against
    // the new one.
    EXPECT_EQ(denied->findChild<QWidget *>(QStringLiteral("pelluc-section")), nullptr);
}

} // namespace site_pages_test
