/*
 * Checks how copying a site link and recording that share as growth depend on each other. The
 * fixture gives SiteShareActions a repository aimed at a loopback server, a predicate over account
 * and expired, and a fake clipboard coroutine. A test changes those members, waits for copyLink,
 * then compares the clipboard, the copied callbacks and the requests that reached the server. The
 * last test leaves the fixture aside and goes through the system clipboard.
 */
#include "core/failures.h"
#include "core/site/site_client.h"
#include "core/site/site_repository.h"
#include "failure_text.h"
#include "loopback_http_server.h"
#include "site_shell/site_share_actions.h"
#include "site_shell_fixture.h"

#include <QClipboard>
#include <QGuiApplication>

using core::Json;
using site_shell_test::u8;
using test_support::ScriptedResponse;

namespace {

// Members are initialised in declaration order and later ones are built from earlier ones: storage
// from the two stores, repository from client and storage, actions from repository. Keep that
// order when adding a member.
class SiteShareActionsTest : public ::testing::Test
{
protected:
    test_support::LoopbackHttpServer site;
    core::SiteClient client;
    test_support::MemoryPreferencesStore preferences;
    test_support::MemorySecureStore secrets;
    core::DeviceRoomStorage storage{preferences, secrets};
    std::optional<QString> account = QStringLiteral("7");
    bool expired = false;
    // The lambdas read account and the server's origin at the moment they are called, so a test
    // can sign the user out in the middle of a copy.
    core::SiteRepository repository{[this] { return account; }, client, [this] { return site.origin(); }, storage};

    // The clipboard: what was copied, an optional gate the copy waits on, and a failure switch.
    QStringList clipboard;
    std::shared_ptr<core::Gate> hold;
    bool clipboardFails = false;
    int copiedCallbacks = 0;

    site_shell::SiteShareActions actions{
        repository, [this] { return account.has_value() && !expired; },
        [this](QString text) { return copy(std::move(text)); }};

    QCoro::Task<void> copy(QString text)
    {
        // The local shared pointer keeps the gate alive while the coroutine is suspended on it,
        // even if the test puts another gate in hold.
        std::shared_ptr<core::Gate> gate = hold;
        if (gate)
            co_await *gate;
        // Tested after the gate, so the switch counts as it stands when the copy resumes. A failed
        // copy leaves clipboard untouched.
        if (clipboardFails)
            throw core::ApiFailure(QStringLiteral("剪贴板不可用"));
        clipboard.append(text);
    }

    site_shell::SiteCopyOptions options(bool recordGrowth = true)
    {
        return {[this] { ++copiedCallbacks; }, recordGrowth};
    }

    const QString link = QStringLiteral("https://orvessa.example/pixel?art=9#pixel-art-9");
};

TEST_F(SiteShareActionsTest, CopiesAndRecordsTheShareForTheSignedInUser)
{
    site.respond("POST", "/api/growth/actions/share", ScriptedResponse::json(200, R"({"success":true,"data":{"points":1}})"));
    const site_shell::SiteCopyResult result = test_support::waitFor(actions.copyLink(link, options()));
    EXPECT_TRUE(result.recorded);
    EXPECT_EQ(clipboard, QStringList{link});
    EXPECT_EQ(copiedCallbacks, 1);
    ASSERT_EQ(site.requests().size(), 1);
    EXPECT_EQ(site.requests()[0].target, QByteArray("/api/growth/actions/share"));
    EXPECT_EQ(Json::parse(site.requests()[0].body.toStdString()), Json::parse(R"({"platform":"copy"})"));
}

TEST_F(SiteShareActionsTest, CopiesWithoutRecordingWhenGrowthMayNotBeRecorded)
{
    // Each row breaks one condition for recording and leaves the other two met, so a stray request
    // points at the condition that was ignored.
    const struct { const char *name; bool recordGrowth; bool signedIn; bool expired; } cases[] = {
        {"growth off", false, true, false},
        {"signed out", true, false, false},
        {"sign-in expired", true, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        account = c.signedIn ? std::optional<QString>(QStringLiteral("7")) : std::nullopt;
        expired = c.expired;
        clipboard.clear();
        copiedCallbacks = 0;
        EXPECT_FALSE(test_support::waitFor(actions.copyLink(link, options(c.recordGrowth))).recorded);
        EXPECT_EQ(clipboard, QStringList{link});
        EXPECT_EQ(copiedCallbacks, 1);
    }
    EXPECT_TRUE(site.requests().isEmpty());
}

TEST_F(SiteShareActionsTest, AChangeWhileCopyingSendsNothing)
{
    // The gate must be in place before copyLink is called, because copy reads hold once, on entry.
    hold = std::make_shared<core::Gate>();
    auto signingOut = actions.copyLink(link, options());
    account.reset();
    hold->open();
    EXPECT_FALSE(test_support::waitFor(std::move(signingOut)).recorded);
    EXPECT_EQ(copiedCallbacks, 0) << "the scope changed: the copy is not announced";

    account = QStringLiteral("7");
    hold = std::make_shared<core::Gate>();
    auto expiring = actions.copyLink(link, options());
    // Only the permission changes this time; account is still 7. The callback count goes from 0 to
    // 1, while clipboard reaches 2 because the signed-out copy was written as well.
    expired = true;
    hold->open();
    EXPECT_FALSE(test_support::waitFor(std::move(expiring)).recorded);
    EXPECT_EQ(copiedCallbacks, 1) << "same scope: announced, but no longer allowed to record";
    EXPECT_EQ(clipboard.size(), 2);
    EXPECT_TRUE(site.requests().isEmpty());
}

TEST_F(SiteShareActionsTest, FailuresOfTheShareStayQuietAndOfTheClipboardDoNot)
{
    // The share request fails after the copy has succeeded: the caller sees recorded as false
    // instead of an exception, and the copy is still announced.
    site.respond("POST", "/api/growth/actions/share", ScriptedResponse::json(500, R"({"success":false,"message":"忙"})"));
    EXPECT_FALSE(test_support::waitFor(actions.copyLink(link, options())).recorded);
    EXPECT_EQ(site.requests().size(), 1);
    EXPECT_EQ(copiedCallbacks, 1);

    // Both counts stay at 1 from the first half, which shows that a failed copy is neither
    // announced nor followed by a request.
    clipboardFails = true;
    EXPECT_EQ(test_support::failureText(actions.copyLink(link, options())), u8("ApiFailure: 剪贴板不可用"));
    EXPECT_EQ(site.requests().size(), 1);
    EXPECT_EQ(copiedCallbacks, 1);
}

TEST(SiteShareClipboardTest, TheSystemClipboardHoldsTheLink)
{
    test_support::waitFor(site_shell::SiteShareActions::systemClipboard()(QStringLiteral("https://orvessa.example/plaza")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://orvessa.example/plaza"));
}

} // namespace
