/*
 * Checks how the management service addresses the site, unwraps its replies and reports failures.
 * The fixture signs a moderator in through the real controller, then each test scripts a reply,
 * sends a request through a fresh service and reads back what the fake site received. The approval
 * check is a static function that needs neither site nor session, so its test runs without the
 * fixture.
 */
#include "admin/service/management_service.h"
#include "failure_text.h"
#include "printers.h"
#include "room_controller_rig.h"
#include "wait_for.h"

#include <QTest>

#include <gtest/gtest.h>

namespace admin_test {

namespace {

using admin::ManagementService;
using core::Json;
using test_support::FakeSite;
using test_support::failureText;

} // namespace

// The service over the fake site, signed in as the moderator "mod" through the real controller.
class ManagementServiceTest : public ::testing::Test, public test_support::RoomControllerRig
{
protected:
    // The order matters: the account must exist before the login, and the fake site's address must
    // be stored before the controller is initialised. Each waitFor finishes one step before the
    // next begins.
    ManagementServiceTest()
    {
        site.addAccount(Json{{"id", "5"}, {"username", "mod"}, {"role", "admin"}}, QStringLiteral("pw5"));
        core::RoomSettings settings;
        settings.siteUrl = site.origin();
        test_support::waitFor(storage.saveSettings(settings));
        test_support::waitFor(controller.initialize());
        test_support::waitFor(controller.login(QStringLiteral("/api/auth/login"), Json{{"username", "mod"}, {"password", "pw5"}}));
    }
    // The flag selects the family of paths: true sends under /api/admin, false under
    // /api/moderation.
    ManagementService service(bool admin) { return ManagementService(client, site.origin(), admin); }
    // Gives the latest request as "METHOD target" with its query, for instance "GET
    // /api/admin/users?page=1". With no request yet it is empty, so a comparison fails plainly
    // instead of reading from an empty list.
    QByteArray lastSent() const
    {
        const auto sent = site.requests("/api/");
        return sent.isEmpty() ? QByteArray() : sent.last().method + ' ' + sent.last().target;
    }
};

TEST_F(ManagementServiceTest, SendsUnderTheFamilyPrefixAndRewritesOnlyAModeratorsSingleDeletion)
{
    struct Case
    {
        bool admin;
        const char *method;
        const char *path;
        const char *sent;
    };
    // A moderator's DELETE turns into a POST with "/delete" appended only when the path is an
    // article or a message followed by digits and nothing more. A further segment, letters, a
    // query, an empty id or another collection leaves the method and path alone. The same two
    // paths sent as administrator stay a DELETE.
    const Case cases[] = {
        {false, "DELETE", "/articles/12", "POST /api/moderation/articles/12/delete"},
        {false, "DELETE", "/messages/42", "POST /api/moderation/messages/42/delete"},
        {false, "DELETE", "/articles/12/comments", "DELETE /api/moderation/articles/12/comments"},
        {false, "DELETE", "/articles/abc", "DELETE /api/moderation/articles/abc"},
        {false, "DELETE", "/articles/12?x=1", "DELETE /api/moderation/articles/12?x=1"},
        {false, "DELETE", "/article-categories/7", "DELETE /api/moderation/article-categories/7"},
        {false, "DELETE", "/articles/", "DELETE /api/moderation/articles/"},
        {false, "POST", "/articles/12", "POST /api/moderation/articles/12"},
        {false, "GET", "/messages?page=2", "GET /api/moderation/messages?page=2"},
        {true, "DELETE", "/messages/42", "DELETE /api/admin/messages/42"},
        {true, "DELETE", "/articles/12", "DELETE /api/admin/articles/12"},
        {true, "GET", "/users?page=1", "GET /api/admin/users?page=1"},
    };
    // One reply per method covers every path under /api/, so a request succeeds whether or not it
    // was rewritten, and the comparison of what was sent decides the case.
    for (const QByteArray method : {"GET", "POST", "DELETE"})
        site.respondFor(QString(), method, "/api/", FakeSite::ok(Json{{"echo", method.toStdString()}}));
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path + (c.admin ? " as administrator" : " as moderator"));
        const Json reply = test_support::waitFor(service(c.admin).request(QString::fromLatin1(c.method), QString::fromLatin1(c.path)));
        EXPECT_EQ(lastSent(), QByteArray(c.sent));
        // request() hands back the whole envelope, so "success" is still there. data(), tested
        // below, returns just the inner part.
        EXPECT_EQ(reply.value("success", false), true);
    }
}

TEST_F(ManagementServiceTest, DataReturnsTheEnvelopesDataAndSendsTheBody)
{
    site.respondFor(QString(), "POST", "/api/admin/links", FakeSite::ok(Json{{"echo", "POST"}}));
    // A temporary service is enough: the task holds nothing of it.
    QCoro::Task<Json> pending = service(true).data(QStringLiteral("POST"), QStringLiteral("/links"), Json{{"b", 1}, {"a", 2}});
    EXPECT_EQ(test_support::waitFor(std::move(pending)), (Json{{"echo", "POST"}}));
    // The members arrive in the order they were written, "b" before "a", so the body is not sorted
    // on its way out.
    EXPECT_EQ(site.requests("/api/admin/links").last().body, QByteArray(R"({"b":1,"a":2})"));

    // A successful envelope without "data" is no failure: the caller gets null.
    site.respondFor(QString(), "GET", "/api/moderation/empty", test_support::ScriptedResponse::json(200, R"({"success":true})"));
    EXPECT_TRUE(test_support::waitFor(service(false).data(QStringLiteral("GET"), QStringLiteral("/empty"))).is_null());

    site.respondFor(QString(), "GET", "/api/moderation/bad", FakeSite::failure(422, QStringLiteral("不行")));
    EXPECT_EQ(failureText(service(false).data(QStringLiteral("GET"), QStringLiteral("/bad"))), u"ApiFailure 422: 不行");
}

TEST_F(ManagementServiceTest, UnauthorisedKeepsTheSessionUnderAdminAndEndsItUnderModeration)
{
    // The administrator's half has to run first. The moderation 401 further down ends the session,
    // after which these checks that it is still alive could not hold.
    site.respondFor(QString(), "GET", "/api/admin/me", FakeSite::failure(401, QStringLiteral("请登录终端")));
    EXPECT_EQ(failureText(service(true).data(QStringLiteral("GET"), QStringLiteral("/me"))), u"ApiFailure 401: 请登录终端");
    EXPECT_FALSE(controller.isExpired());
    ASSERT_TRUE(controller.account().has_value());

    // The same status under the moderation prefix means the ordinary session is gone, so besides
    // the failure the controller must become expired.
    site.respondFor(QString(), "GET", "/api/moderation/articles", FakeSite::failure(401, QStringLiteral("请先登录")));
    EXPECT_EQ(failureText(service(false).data(QStringLiteral("GET"), QStringLiteral("/articles"))), u"ApiFailure 401: 请先登录");
    // The expiry may reach the controller after the request has already failed, hence polling for
    // up to two seconds instead of a single check.
    EXPECT_TRUE(QTest::qWaitFor([this] { return controller.isExpired(); }, 2000));
}

// approval() either throws the first objection it meets or returns the body to send. It reads only
// the message and the flag passed in.
TEST(ManagementServiceApproval, RefusesInOrderAndBuildsTheTwoMemberBody)
{
    struct Case
    {
        const char *name;
        Json message;
        bool confirm;
        const char *failure;
    };
    const Json hosts = Json::array({"a.example"});
    // The digest is checked first, then the block, then the external hosts. The empty digest is
    // also marked blocked yet gets the request to read the message again, and the blocked message
    // with unconfirmed hosts gets the block's text. Confirming the hosts does not lift a block.
    const Case refused[] = {
        {"no moderation", Json{{"id", 1}}, true, "请重新读取留言后审核"},
        {"moderation not an object", Json{{"moderation", "x"}}, true, "请重新读取留言后审核"},
        {"empty digest", Json{{"moderation", {{"reviewDigest", ""}, {"blocked", true}}}}, true, "请重新读取留言后审核"},
        {"digest not text", Json{{"moderation", {{"reviewDigest", 7}}}}, true, "请重新读取留言后审核"},
        {"blocked with hosts", Json{{"moderation", {{"reviewDigest", "d"}, {"blocked", true}, {"externalHosts", hosts}}}},
         false, "留言包含禁止发布的内容"},
        {"blocked though confirmed", Json{{"moderation", {{"reviewDigest", "d"}, {"blocked", true}}}}, true,
         "留言包含禁止发布的内容"},
        {"hosts unconfirmed", Json{{"moderation", {{"reviewDigest", "d"}, {"externalHosts", hosts}}}}, false,
         "请先确认留言中的外部链接"},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.name);
        // These failures are raised locally and carry no status, so the text has no number after
        // "ApiFailure", unlike the 401 and 422 above.
        EXPECT_EQ(failureText([&] { ManagementService::approval(c.message, c.confirm); }),
                  QStringLiteral("ApiFailure: ") + QString::fromUtf8(c.failure));
    }

    // An empty host list needs no confirmation. The last case adds "blocked" set to false and
    // matched keywords, neither of which stops the approval.
    const Case accepted[] = {
        {"empty hosts", Json{{"moderation", {{"reviewDigest", "d1"}, {"externalHosts", Json::array()}}}}, false, ""},
        {"hosts not a list", Json{{"moderation", {{"reviewDigest", "d1"}, {"externalHosts", "a.example"}}}}, false, ""},
        {"hosts confirmed", Json{{"moderation", {{"reviewDigest", "d1"}, {"externalHosts", hosts}, {"blocked", false},
                                                 {"matchedKeywords", Json::array({"k"})}}}}, true, ""},
    };
    for (const Case &c : accepted) {
        SCOPED_TRACE(c.name);
        const Json body = ManagementService::approval(c.message, c.confirm);
        // Comparing the dumped text pins the order of the two members and shows that nothing else
        // from the moderation object, such as the keywords, is copied into the body.
        EXPECT_EQ(core::jsonDump(body), c.confirm ? R"({"reviewDigest":"d1","confirmExternalLink":true})"
                                                  : R"({"reviewDigest":"d1","confirmExternalLink":false})");
    }
}

} // namespace admin_test
