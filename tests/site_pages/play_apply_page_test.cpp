/*
 * Checks the application form for the closed test: its address rule, its bundled copy and the page
 * itself against the fake site. The site's standing decides what the page shows, so a test sets it
 * before openApply(), which waits until it has been read. From there the tests type, tick and
 * click as a reader would, then compare the widgets, the page state and the requests the site
 * recorded.
 */
#include "community_pages_fixture.h"
#include "core/build_settings.h"
#include "core/bundle_assets.h"
#include "site_pages/play_apply_page.h"
#include "site_pages/play_apply_state.h"
#include "site_shell/frame/site_page_hero.h"
#include "site_shell/site_label.h"

#include <QCheckBox>
#include <QLineEdit>

namespace site_pages_test {

namespace {

using site_pages::PlayApplyPage;
using site_pages::PlayApplyState;

// The standing has been read and the widgets it adds have been shown (which a layout does on
// the next turn of the event loop).
bool loaded(PlayApplyPage *page)
{
    const bool done = QTest::qWaitFor([page] { return !page->state().busy(); }, 5000);
    QTest::qWait(20);
    return done;
}

} // namespace

class PlayApplyPageTest : public CommunityPagesTest
{
protected:
    // Asks for the state only if the page exists. A null page is recorded as a failure and still
    // returned, so callers assert on it.
    PlayApplyPage *openApply()
    {
        auto *page = open<PlayApplyPage>(QStringLiteral("/apply"));
        EXPECT_TRUE(page && loaded(page));
        return page;
    }
    static QLineEdit *edit(PlayApplyPage *page, const char *name) { return page->findChild<QLineEdit *>(QString::fromLatin1(name)); }
    static QCheckBox *box(PlayApplyPage *page, const char *name) { return page->findChild<QCheckBox *>(QString::fromLatin1(name)); }
    // Asks whether the widget would be visible if its window were, so a hidden section around it
    // counts while the window's own state does not. A missing widget counts as not shown.
    static bool shown(const QWidget *widget) { return widget && widget->isVisibleTo(widget->window()); }
};

TEST(PlayApplyRules, EmailAddressesAndCopyLanguage)
{
    // Spaces around the address are trimmed, but one inside is refused. There must be a single at
    // sign with something before it and a dot in the domain, so "tester@localhost" fails.
    const std::pair<const char *, bool> cases[] = {
        {"tester@gmail.com", true}, {"  tester@mail.example  ", true}, {"a b@mail.example", false}, {"tester.mail.example", false},
        {"tester@localhost", false}, {"@mail.example", false},         {"", false},                {"a@b@c.de", false},
    };
    for (const auto &[address, valid] : cases) {
        SCOPED_TRACE(address);
        EXPECT_EQ(PlayApplyState::emailValid(QString::fromUtf8(address)), valid);
    }
    // No language set means Chinese, and a language without copy of its own, such as Japanese,
    // falls to English.
    EXPECT_EQ(PlayApplyState::copyLanguage(QString()), QStringLiteral("zh"));
    EXPECT_EQ(PlayApplyState::copyLanguage(QStringLiteral("zh")), QStringLiteral("zh"));
    EXPECT_EQ(PlayApplyState::copyLanguage(QStringLiteral("ja")), QStringLiteral("en"));
    EXPECT_EQ(PlayApplyState::copyLanguage(QStringLiteral("en")), QStringLiteral("en"));
}

TEST(PlayApplyRules, TheCopyNamesTheBuildsContactAddress)
{
    const Json words = Json::parse(core::readBundleAsset(QStringLiteral("assets/site/play-testing.json")).toStdString());
    // The address is kept in two places, the bundled copy and the build settings. Feedback mail
    // goes to the one from the settings, so the two must not drift apart.
    EXPECT_EQ(QString::fromStdString(words["policy"]["contact"].get<std::string>()), core::buildSettings().operatorContact);
    for (const char *language : {"zh", "en"}) {
        SCOPED_TRACE(language);
        // Both languages are checked for the same keys, because a text missing from one would show
        // only to its readers.
        for (const char *key : {"title", "eyebrow", "formTitle", "emailHelp", "closed", "retry", "join", "feedback", "dataTitle"})
            EXPECT_TRUE(words[language][key].is_string()) << key;
        EXPECT_TRUE(words[language]["steps"].is_array());
        EXPECT_TRUE(words[language]["faqs"].is_array());
    }
}

TEST_F(PlayApplyPageTest, ClosedRegistrationAndAFailedLoad)
{
    app.site.communityDesk().setStanding(Json{{"registrationOpen", false}, {"consentVersion", "v1"}});
    PlayApplyPage *page = openApply();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(text(page, QStringLiteral("play-closed")), QStringLiteral("当前报名暂未开放，请稍后再来看看。"));
    EXPECT_FALSE(shown(edit(page, "play-email")));
    // Leaves the page so that the next openApply() builds a new one, which reads the standing
    // again.
    app.navigator()->pop();

    // This answer takes precedence over the desk's standing until it is forgotten below.
    app.site.respond("GET", "/api/play-testing", FakeSite::failure(503, QStringLiteral("报名服务维护中")));
    page = openApply();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(text(page, QStringLiteral("play-error")), QStringLiteral("报名服务维护中"));
    // A failed read must not pass for closed registration. The error shows instead, and the form
    // stays hidden in both cases.
    EXPECT_TRUE(text(page, QStringLiteral("play-closed")).isEmpty());
    EXPECT_FALSE(shown(edit(page, "play-email")));
    // With the failure gone the desk answers again, so the retry finds registration open.
    app.site.http().forget("GET", "/api/play-testing");
    app.site.communityDesk().setStanding(Json{{"registrationOpen", true}, {"consentVersion", "v1"}});
    ASSERT_NE(button(page, QStringLiteral("play-retry")), nullptr);
    button(page, QStringLiteral("play-retry"))->click();
    ASSERT_TRUE(loaded(page));
    EXPECT_TRUE(text(page, QStringLiteral("play-error")).isEmpty());
    EXPECT_TRUE(shown(edit(page, "play-email")));
}

TEST_F(PlayApplyPageTest, SubmitsInTheSitesOrderOnceAndShowsTheReceipt)
{
    // The version is an object here, not a text, to show that the page returns whatever the site
    // sent without reading it.
    app.site.communityDesk().setStanding(Json{{"registrationOpen", true}, {"consentVersion", Json{{"rev", 4}}}});
    PlayApplyPage *page = openApply();
    ASSERT_NE(page, nullptr);
    QAbstractButton *submit = button(page, QStringLiteral("play-submit"));
    ASSERT_NE(submit, nullptr);
    // The button needs both boxes ticked; one of them alone leaves it disabled.
    EXPECT_FALSE(submit->isEnabled());
    box(page, "play-eligible")->click();
    EXPECT_FALSE(submit->isEnabled());
    box(page, "play-consent")->click();
    EXPECT_TRUE(submit->isEnabled());

    // A refused address sends nothing and turns the help into the error.
    QTest::keyClicks(edit(page, "play-email"), QStringLiteral("tester@gmail"));
    // The address does not influence the button and is judged only on the click. This one has no
    // dot in its domain.
    submit->click();
    QTest::qWait(50);
    EXPECT_EQ(count("POST", "/api/play-testing"), 0);
    EXPECT_TRUE(page->state().emailRefused());
    EXPECT_EQ(page->findChild<site_shell::SiteLabel *>(QStringLiteral("play-email-help"))->tone(), site_shell::SiteLabel::Tone::Error);

    QTest::keyClicks(edit(page, "play-email"), QStringLiteral(".com  "));
    QTest::keyClicks(edit(page, "play-version"), QStringLiteral(" 14 "));
    button(page, QStringLiteral("play-submit"))->click();
    ASSERT_TRUE(QTest::qWaitFor([page] { return page->state().submitted(); }, 5000));
    const QList<test_support::RecordedRequest> posts = app.site.requests("/api/play-testing");
    ASSERT_EQ(count("POST", "/api/play-testing"), 1);
    // The list also holds the read made on opening, so the application is its last entry.
    const Json body = bodyOf(posts.constLast());
    // The expected text is parsed and dumped again, which removes differences in spacing but keeps
    // the order of the members, so that order is part of the check.
    EXPECT_EQ(body.dump(), Json::parse(R"({"email":"tester@gmail.com","device":"","androidVersion":"14","eligible":true,)"
                                       R"("consent":true,"website":"","consentVersion":{"rev":4}})")
                               .dump());
    EXPECT_EQ(text(page, QStringLiteral("play-receipt-email")), QStringLiteral("tester@gmail.com"));
    EXPECT_FALSE(shown(edit(page, "play-email")));
    // The form is hidden by now, so the state is called directly: once submitted, it sends nothing
    // more.
    test_support::waitFor(page->state().submit());
    EXPECT_EQ(count("POST", "/api/play-testing"), 1);
}

TEST_F(PlayApplyPageTest, AnAccountSwitchEmptiesTheFormAndReloads)
{
    PlayApplyPage *page = openApply();
    ASSERT_NE(page, nullptr);
    QTest::keyClicks(edit(page, "play-email"), QStringLiteral("tester@gmail.com"));
    box(page, "play-eligible")->click();
    // Counted before the sign-in so that the reload can be told from the first read.
    const qsizetype reads = count("GET", "/api/play-testing");
    signIn();
    // Has to come before loaded(), which would return at once on the old idle state if the reload
    // had not started.
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("GET", "/api/play-testing") > reads; }, 5000));
    ASSERT_TRUE(loaded(page));
    // Widgets and state are checked separately, because an emptied field over a state that still
    // held the old address would send it for the new account.
    EXPECT_TRUE(edit(page, "play-email")->text().isEmpty());
    EXPECT_TRUE(page->state().email().isEmpty());
    EXPECT_FALSE(box(page, "play-eligible")->isChecked());
    EXPECT_FALSE(page->state().eligible());
}

TEST_F(PlayApplyPageTest, JoinButtonOnlyForTheStoreAndTheFeedbackMail)
{
    // Only https on the exact store host without user details earns a button. The third row merely
    // begins with the store's name and belongs to another domain.
    const std::pair<const char *, bool> cases[] = {
        {"https://play.google.com/apps/testing/space.orvessa", true},
        {"http://play.google.com/apps/testing/space.orvessa", false},
        {"https://play.google.com.evil.example/apps", false},
        {"https://user@play.google.com/apps", false},
        {"", false},
    };
    for (const auto &[link, joinable] : cases) {
        SCOPED_TRACE(link);
        app.site.communityDesk().setStanding(Json{{"registrationOpen", true}, {"joinUrl", link}});
        PlayApplyPage *page = openApply();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(shown(button(page, QStringLiteral("play-join"))), joinable);
        // Each row needs a new page, since the standing is read when the page opens.
        app.navigator()->pop();
    }
    // The standing of the last row still holds, so the feedback button works without a link to
    // join.
    PlayApplyPage *page = openApply();
    ASSERT_NE(page, nullptr);
    button(page, QStringLiteral("play-feedback"))->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !app.urlLauncher->mails.isEmpty(); }, 2000));
    EXPECT_EQ(app.urlLauncher->mails.constLast().first, core::buildSettings().operatorContact);
    EXPECT_EQ(app.urlLauncher->mails.constLast().second, QStringLiteral("汐珀空间 · Google Play 封闭测试"));
}

TEST_F(PlayApplyPageTest, JapaneseReadersGetTheEnglishCopy)
{
    // Set before the page opens, so its texts are built in this language from the start.
    setLanguage(QStringLiteral("ja"));
    PlayApplyPage *page = openApply();
    ASSERT_NE(page, nullptr);
    auto *hero = page->findChild<site_shell::SitePageHero *>();
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(hero->titleLabel()->text(), QStringLiteral("Join the Android closed test"));
    EXPECT_EQ(button(page, QStringLiteral("play-submit"))->text(), QStringLiteral("Submit application"));
}

} // namespace site_pages_test
