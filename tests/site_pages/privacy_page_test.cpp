/*
 * Exercises the account-deletion state and the pages that show it, first the state object alone
 * against a fake site, then the page opened inside the application. The state tests that talk to
 * the site sign in, let start() settle, then call load, submit or cancel and compare the recorded
 * requests with what the state reports. The page tests open a route and find widgets by object
 * name. Both levels wait through settled(), because requests finish on the event loop and the
 * state is only worth reading once none is in flight.
 */
#include "community_pages_fixture.h"
#include "core/build_settings.h"
#include "site_pages/privacy_page.h"
#include "site_pages/privacy_policy.h"
#include "site_pages/privacy_state.h"
#include "core/failures.h"
#include "site_pages/site_pages_logging.h"
#include "site_pages_rig.h"

#include <QCheckBox>

namespace site_pages_test {

namespace {

using site_pages::PrivacyPage;
using site_pages::PrivacyState;

// This path also begins with "/api/account-deletion", so reads turn up among the requests that
// posts() scans.
const QByteArray kMe = "/api/account-deletion/me";

// Runs the event loop until neither flag is set, and returns false after five seconds. An idle
// state passes at once, so a request must have raised its flag before this is called.
bool settled(PrivacyState &state)
{
    return QTest::qWaitFor([&] { return !state.busy() && !state.loading(); }, 5000);
}

} // namespace

// The deletion request's state over the fake site and a clock moved by hand.
class PrivacyStateTest : public ::testing::Test, public SitePagesRig
{
protected:
    // The default route puts the state in deletion mode. The check is EXPECT because ASSERT
    // returns without a value, which a function returning a pointer cannot do.
    std::unique_ptr<PrivacyState> start(const QString &route = QStringLiteral("/delete-account"))
    {
        auto state = std::make_unique<PrivacyState>(controller.session(), route, nullptr);
        state->start();
        EXPECT_TRUE(settled(*state));
        return state;
    }
    // Counts the POSTs alone, since GETs to kMe share the prefix. A cancel is also a POST under
    // that prefix, so counts taken after one include it.
    qsizetype posts(const QByteArray &prefix) const
    {
        qsizetype n = 0;
        for (const auto &request : site.requests(prefix))
            n += request.method == "POST";
        return n;
    }
};

TEST_F(PrivacyStateTest, ModeComesFromThePathAlone)
{
    // None of these states is started, so the mode has to be known from construction. The last
    // case has "delete-account" in the query of another path, which must not switch the mode.
    EXPECT_TRUE(PrivacyState(controller.session(), QStringLiteral("/delete-account?x=1"), nullptr).deleting());
    EXPECT_TRUE(PrivacyState(controller.session(), QStringLiteral("/delete-account#top"), nullptr).deleting());
    EXPECT_FALSE(PrivacyState(controller.session(), QStringLiteral("/privacy"), nullptr).deleting());
    EXPECT_FALSE(PrivacyState(controller.session(), QStringLiteral("/privacy?delete-account"), nullptr).deleting());
    EXPECT_EQ(site_pages::PrivacyPolicy::version(), QStringLiteral("2026-11-01"));
    // The deletion text has its own version, apart from the policy's. This is the one that
    // submit() sends as policyVersion in the next test.
    EXPECT_EQ(site_pages::PrivacyPolicy::deletionPolicyVersion(), QStringLiteral("2026-10-23"));
    for (bool english : {false, true}) {
        const auto sections = site_pages::PrivacyPolicy::sections(english, QStringLiteral("ops@mail.example"));
        // ASSERT, because the lines below index up to section 7 and a shorter list would be read
        // out of range.
        ASSERT_EQ(sections.size(), 11);
        EXPECT_EQ(sections[1].paragraphs.size(), 3);
        EXPECT_TRUE(sections[0].paragraphs[0].contains(QStringLiteral("ops@mail.example")));
        EXPECT_EQ(sections[7].title, english ? QStringLiteral("Retention, deletion and backups") : QStringLiteral("保存、删除与备份"));
    }
}

TEST_F(PrivacyStateTest, SubmitNeedsTheTickSendsOnceAndCanBeWithdrawn)
{
    signIn("mira", "pw7");
    auto state = start();
    EXPECT_TRUE(state->canRequest());
    // Without the tick submit() still completes, but no POST may leave.
    test_support::waitFor(state->submit());
    EXPECT_EQ(posts("/api/account-deletion"), 0);

    // The slash in the id is there for the cancel path below, where it must arrive as %2F and not
    // split the segment.
    site.communityDesk().setNextDeletionId(QStringLiteral("a/b"));
    // The delay holds the first answer back, so the second submit() starts while the first is
    // still in flight.
    site.communityDesk().setDelay(100);
    state->setConfirmed(true);
    core::runDetached(state->submit(), core::logDroppedFailure(site_pages::lcSitePages(), "a test request failed"));
    core::runDetached(state->submit(), core::logDroppedFailure(site_pages::lcSitePages(), "a test request failed"));
    ASSERT_TRUE(settled(*state));
    // Two calls, one POST: the overlapping one must send nothing.
    ASSERT_EQ(posts("/api/account-deletion"), 1);
    EXPECT_EQ(bodyOf(site.requests("/api/account-deletion").constLast()).dump(),
              R"({"confirmation":"DELETE_ACCOUNT","policyVersion":"2026-10-23"})");
    EXPECT_EQ(state->status(), QStringLiteral("pending"));
    // A successful submit clears the tick, and the pending record rules out a second request.
    EXPECT_FALSE(state->confirmed());
    EXPECT_FALSE(state->canRequest());

    test_support::waitFor(state->cancel());
    // Reads of kMe match this prefix too, so taking the last request also demands that nothing is
    // read again after the cancel.
    const test_support::RecordedRequest cancel = site.requests("/api/account-deletion/").constLast();
    EXPECT_EQ(cancel.target, QByteArray("/api/account-deletion/a%2Fb/cancel"));
    EXPECT_EQ(cancel.body, QByteArray("{}"));
    EXPECT_EQ(PrivacyState::statusLabel(state->status(), false), QStringLiteral("已撤回申请"));
    // A withdrawn record does not block a new request, unlike a pending one.
    EXPECT_TRUE(state->canRequest());
}

TEST_F(PrivacyStateTest, ErrorsHideTheConfirmationUntilARefresh)
{
    signIn("mira", "pw7");
    // Set before start(), because start() makes the first read. The site's own message must then
    // reach error() unchanged.
    site.respond("GET", kMe, FakeSite::failure(500, QStringLiteral("注销服务维护中")));
    auto state = start();
    EXPECT_EQ(state->error(), QStringLiteral("注销服务维护中"));
    // The user is signed in and no record is known, yet the failed read alone withholds the form:
    // it leaves open whether a request already exists.
    EXPECT_FALSE(state->canRequest());
    // Drops the scripted failure, so the next load() gets the fake site's ordinary answer.
    site.http().forget("GET", kMe);
    test_support::waitFor(state->load());
    EXPECT_TRUE(state->error().isEmpty());
    EXPECT_TRUE(state->canRequest());
}

TEST_F(PrivacyStateTest, EachReadCarriesTheClocksTimeAndLateAnswersAreDropped)
{
    signIn("mira", "pw7");
    auto state = start();
    clock.advanceMilliseconds(1500);
    test_support::waitFor(state->load());
    const QList<test_support::RecordedRequest> reads = site.requests(kMe);
    // One read comes from start() and one from load(). The index size() - 2 below needs both.
    ASSERT_GE(reads.size(), 2);
    // The start is kept in microseconds and the query in milliseconds, hence the division by 1000
    // before the 1500 is added.
    EXPECT_EQ(reads.constLast().query(), "_=" + QByteArray::number(kStartMicros / 1000 + 1500));
    EXPECT_NE(reads[reads.size() - 2].query(), reads.constLast().query());

    // mira's answer arrives after luna signed in: luna's card shows luna's record only.
    site.respondFor(QStringLiteral("7"), "GET", kMe,
                    FakeSite::ok(Json{{"id", "mira-1"}, {"status", "pending"}}).headDelay(300));
    core::runDetached(state->load(), core::logDroppedFailure(site_pages::lcSitePages(), "a test request failed"));
    // Gives mira's read time to go out before the account changes. Its answer is held for 300 ms,
    // so it is still outstanding when luna signs in.
    QTest::qWait(50);
    signIn("luna", "pw8");
    ASSERT_TRUE(settled(*state));
    // The state can settle on luna's read while mira's answer is still on its way. These 400 ms
    // outlast the 300 ms delay, so a late answer that was wrongly kept would show below.
    QTest::qWait(400);
    EXPECT_TRUE(state->data().empty());
    EXPECT_TRUE(state->error().isEmpty());
}

TEST_F(PrivacyStateTest, SigningOutOrAnExpiredSessionEmptiesTheCard)
{
    signIn("mira", "pw7");
    site.respondFor(QStringLiteral("7"), "GET", kMe, FakeSite::ok(Json{{"id", "r1"}, {"status", "processing"}}));
    auto state = start();
    EXPECT_EQ(state->status(), QStringLiteral("processing"));
    // No load() follows: the living state has to notice the logout by itself and drop the record.
    test_support::waitFor(controller.logout());
    ASSERT_TRUE(settled(*state));
    EXPECT_TRUE(state->data().empty());
    EXPECT_FALSE(state->signedIn());

    signIn("mira", "pw7");
    ASSERT_TRUE(settled(*state));
    // Nothing changes on the client until the next request, so load() is what discovers the
    // expiry. The outcome is a signed-out card, not an error message.
    site.expireSessions(QStringLiteral("7"));
    test_support::waitFor(state->load());
    ASSERT_TRUE(settled(*state));
    EXPECT_TRUE(controller.isExpired());
    EXPECT_FALSE(state->signedIn());
    EXPECT_TRUE(state->data().empty());
    EXPECT_TRUE(state->error().isEmpty());
}

class PrivacyPageTest : public CommunityPagesTest
{
};

TEST_F(PrivacyPageTest, PolicyAndDeletionModes)
{
    PrivacyPage *page = open<PrivacyPage>(QStringLiteral("/privacy"));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->findChildren<QWidget *>(QStringLiteral("privacy-section")).size(), 11);
    EXPECT_EQ(page->findChild<QWidget *>(QStringLiteral("deletion-card")), nullptr);

    signIn();
    page = open<PrivacyPage>(QStringLiteral("/delete-account?x=1"));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(settled(page->state()));
    // Deletion mode shows three sections in place of the full policy's eleven.
    EXPECT_EQ(page->findChildren<QWidget *>(QStringLiteral("privacy-section")).size(), 3);
    QAbstractButton *submit = button(page, QStringLiteral("deletion-submit"));
    ASSERT_NE(submit, nullptr);
    EXPECT_FALSE(submit->isEnabled());
    page->findChild<QCheckBox *>(QStringLiteral("deletion-confirm"))->click();
    // Looked up again, because the earlier pointer would dangle if the tick made the page rebuild
    // its card.
    submit = button(page, QStringLiteral("deletion-submit"));
    EXPECT_TRUE(submit->isEnabled());
    submit->click();
    // Waiting for the record comes first: settled() alone could pass before the click has started
    // its request.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->state().data().empty(); }, 5000));
    ASSERT_TRUE(settled(page->state()));
    EXPECT_EQ(text(page, QStringLiteral("deletion-status")), QStringLiteral("等待站长核验"));
    EXPECT_EQ(button(page, QStringLiteral("deletion-submit")), nullptr);
    EXPECT_NE(button(page, QStringLiteral("deletion-cancel")), nullptr);
    // Filing a request signs nobody out.
    EXPECT_TRUE(app.room().account().has_value());
    EXPECT_FALSE(app.room().isExpired());
}

TEST_F(PrivacyPageTest, GuestsGetTheSignInAndJapaneseReadersEnglish)
{
    // No Japanese copy is expected on this page, so the texts below are the English ones.
    setLanguage(QStringLiteral("ja"));
    PrivacyPage *page = open<PrivacyPage>(QStringLiteral("/delete-account"));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(settled(page->state()));
    // A guest has no record to ask for, so the state settles without a single read.
    EXPECT_EQ(app.site.requests(kMe).size(), 0);
    QAbstractButton *signInButton = button(page, QStringLiteral("deletion-sign-in"));
    ASSERT_NE(signInButton, nullptr);
    EXPECT_EQ(signInButton->text(), QStringLiteral("Sign in to submit"));
    EXPECT_EQ(button(page, QStringLiteral("deletion-submit")), nullptr);

    // Makes the launcher refuse mail, which is the only way to reach the error text. The address
    // must stay on the page, since that text tells the reader to copy it.
    app.urlLauncher->opensMail = false;
    button(page, QStringLiteral("deletion-email"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !text(page, QStringLiteral("deletion-error")).isEmpty(); }, 2000));
    EXPECT_EQ(text(page, QStringLiteral("deletion-error")),
              QStringLiteral("Could not open mail. Copy the email address and send your request."));
    EXPECT_EQ(text(page, QStringLiteral("deletion-contact")), core::buildSettings().operatorContact);
}

TEST_F(PrivacyPageTest, TheMailCarriesTheDeletionSubject)
{
    PrivacyPage *page = open<PrivacyPage>(QStringLiteral("/delete-account"));
    ASSERT_NE(page, nullptr);
    // Pressed without signing in: the mail route is open to guests as well.
    button(page, QStringLiteral("deletion-email"))->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !app.urlLauncher->mails.isEmpty(); }, 2000));
    EXPECT_EQ(app.urlLauncher->mails.constLast(),
              qMakePair(core::buildSettings().operatorContact, QStringLiteral("汐珀空间 / Orvessa Vizid 账号注销申请")));
    EXPECT_TRUE(text(page, QStringLiteral("deletion-error")).isEmpty());
}

} // namespace site_pages_test
