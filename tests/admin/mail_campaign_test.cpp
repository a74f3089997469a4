/*
 * Drives a mail campaign panel through its real widgets against a fake site, then checks both what
 * the panel shows and which requests the site recorded. The fixture signs in, registers 25 users
 * and builds the panel in open(); tests then act through click(), tick(), write() and preview()
 * and usually wait in idle() until the panel's state is no longer busy. The fake mail desk is the
 * other half: it supplies campaigns and the channel flag, and keeps the preview bodies it
 * received. Checks that nothing was sent compare request counts around a short wait. The last
 * tests cover the HTML cleaning of the preview and save screenshots on an X server.
 */
#include "admin/mail/mail_campaign_manager.h"
#include "admin/mail/mail_preview.h"
#include "core/appearance/window_lifecycle.h"
#include "core/site/site_client.h"
#include "printers.h"
#include "room_controller_rig.h"
#include "signed_in_root.h"
#include "top_level_dialogs.h"
#include "wait_for.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>
#include <QWindow>

#include <gtest/gtest.h>

namespace admin_test {

namespace {

using admin::MailCampaignManager;
using admin::MailCampaignState;
using core::Json;

// Sends the text as an input method commit straight to the widget, so it goes in at the cursor,
// replaces a selection and needs no keyboard focus. The assertion leaves only this helper; the
// calling test runs on after a failure.
void typeInto(QWidget *edit, const QString &text)
{
    ASSERT_NE(edit, nullptr);
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(edit, &commit);
}

} // namespace

// The panel over the fake site's campaigns, signed in as the super administrator "root" with the
// administrator cookie; 25 users, 10 to a recipients page, every fifth one an administrator. The
// poll timer is left to the test (an hour between turns unless a test asks otherwise).
class MailCampaignTest : public ::testing::Test, public test_support::RoomControllerRig
{
protected:
    // Declared before the panel, so it is destroyed after it. The panel receives a pointer to this
    // object and must not outlive it.
    core::WindowLifecycle lifecycle;
    std::unique_ptr<MailCampaignManager> panel;

    MailCampaignTest()
    {
        signInRoot(*this);
        // The sign-in cookie is read back and the administrator cookie appended to it, so that
        // both stand in the one string handed to the client.
        client.setSessionCookie(site.origin(), client.cookie().value_or(QString()) + QStringLiteral("; orvessa_admin_session=adm-1"));
        // Users 5, 10, 15, 20 and 25 become administrators, which leaves 20 plain users. The match
        // counts and page counts in the tests below depend on this split.
        for (int i = 1; i <= 25; ++i) {
            const std::string n = std::to_string(i);
            desk().addUser(Json{{"id", "u" + n}, {"nickname", "Nick " + n}, {"username", "user" + n},
                                {"email", "user" + n + "@mail.example"}, {"role", i % 5 == 0 ? "admin" : "user"}});
        }
    }

    MailCampaignState &state() const { return panel->state(); }

    // Builds and shows the panel and returns once its first load is over. Calling it again
    // replaces the panel; the new one is constructed before the old one is destroyed. The wait
    // uses EXPECT because an ASSERT cannot be used in a function that returns a value.
    MailCampaignState &open(std::chrono::milliseconds interval = std::chrono::hours(1))
    {
        panel = std::make_unique<MailCampaignManager>(admin::ManagementService(client, site.origin(), true), nullptr,
                                                      &lifecycle, interval);
        // A tall window leaves the long form and its lists room to be laid out.
        panel->resize(900, 2400);
        panel->show();
        EXPECT_TRUE(idle());
        return panel->state();
    }
    // Runs the event loop until the state is not busy, and gives false after 5 seconds. It returns
    // at once when nothing is busy yet, so an action has to have marked the state busy before this
    // is called.
    bool idle() const
    {
        return QTest::qWaitFor([this] { return !panel->state().busy(); }, 5000);
    }
    template<typename T = QWidget>
    T *child(const QString &name) const
    {
        return panel->findChild<T *>(name);
    }
    // A missing label reads as an empty string, so a comparison with QString() holds both for an
    // empty label and for an absent one.
    QString label(const QString &name) const
    {
        const auto *found = child<QLabel>(name);
        return found ? found->text() : QString();
    }
    // A disabled button silently ignores click(), so the enabled state is asserted first;
    // otherwise a test would fail later at a place that says little about the cause.
    void click(const QString &name)
    {
        auto *found = child<QAbstractButton>(name);
        ASSERT_NE(found, nullptr) << name.toStdString();
        ASSERT_TRUE(found->isEnabled()) << name.toStdString();
        found->click();
    }
    // Toggles the box, so a second call for the same user takes the tick away again. The box must
    // exist, which means the user has to be on the recipients page now shown.
    void tick(const QString &userId)
    {
        auto *box = child<QCheckBox>(QStringLiteral("mail-recipient-") + userId);
        ASSERT_NE(box, nullptr) << userId.toStdString();
        ASSERT_TRUE(box->isEnabled());
        box->click();
    }
    // Replaces the subject and the body as typed.
    void write(const QString &subject, const QString &body)
    {
        // Selecting the old text first makes the commit replace it; without this the new text
        // would be inserted into the old.
        child<QLineEdit>(QStringLiteral("mail-subject"))->selectAll();
        typeInto(child(QStringLiteral("mail-subject")), subject);
        child<QPlainTextEdit>(QStringLiteral("mail-body"))->selectAll();
        typeInto(child(QStringLiteral("mail-body")), body);
    }
    // Presses the preview button and answers the preview dialog.
    void preview(bool send)
    {
        // The button must be enabled and the form complete, since an incomplete form is refused
        // and no dialog opens. The panel stays busy until the dialog is answered, which is why
        // idle() comes only after the answer.
        click(QStringLiteral("mail-prepare"));
        QDialog *dialog = test_support::openDialog("mail-preview");
        ASSERT_NE(dialog, nullptr);
        auto *answer = dialog->findChild<QAbstractButton *>(send ? QStringLiteral("mail-preview-go") : QStringLiteral("mail-preview-back"));
        ASSERT_NE(answer, nullptr);
        ASSERT_TRUE(answer->isEnabled());
        answer->click();
        ASSERT_TRUE(idle());
    }
    // The id in the newest preview body the desk received, or an empty string before the first
    // one. Comparing two of these shows whether the panel regarded the mail as the same campaign.
    QString lastPreviewId()
    {
        return desk().previews().isEmpty() ? QString() : core::jsonText(desk().previews().last(), "id");
    }
    test_support::FakeMailDesk &desk() { return site.mailDesk(); }
    // Counts by path prefix, so the default takes in the campaign list, the recipients, details,
    // previews and sends together.
    int requestCount(const QByteArray &prefix = "/api/admin/mail-campaigns") const { return int(site.requests(prefix).size()); }
    using FakeSite = test_support::FakeSite;
};

// The request id stays the same for as long as the mail body does: unchanged previews reuse it, an
// edit brings a new one, and a sent campaign gives it up. Reusing it is what keeps repeated
// previews from piling up campaigns on the desk.
TEST_F(MailCampaignTest, RequestIdFollowsTheMailBody)
{
    open();
    EXPECT_EQ(label(QStringLiteral("mail-matches")), QStringLiteral("匹配 25 名用户 · 已勾选 0 人"));
    // Ticked in the order u2, u1 on purpose: the expected body lists the ids in tick order, not in
    // list order.
    tick(QStringLiteral("u2"));
    tick(QStringLiteral("u1"));
    write(QStringLiteral("  Winter news "), QStringLiteral("Hello\nall"));
    preview(false);
    ASSERT_EQ(desk().previews().size(), 1);
    const QString first = lastPreviewId();
    EXPECT_TRUE(QUuid::fromString(first).version() == QUuid::Random) << first.toStdString();
    // The subject arrives trimmed while the line break inside the body is kept. The action label
    // was not typed, so the form's default is expected.
    Json expected = Json::parse(R"({"subject":"Winter news","body":"Hello\nall","actionUrl":"","actionLabel":"查看详情",
                                    "audience":{"mode":"selected","userIds":["u2","u1"]}})");
    expected["id"] = core::toUtf8(first);
    // Compared as dumped text, so the order of the keys counts too; the id is added last above
    // because it comes last in the request.
    EXPECT_EQ(core::jsonDump(desk().previews().last()), core::jsonDump(expected));

    preview(false);
    EXPECT_EQ(lastPreviewId(), first);
    // The selected mode carries only the ids: another search or role leaves the campaign alone.
    typeInto(child(QStringLiteral("mail-search")), QStringLiteral("user1"));
    click(QStringLiteral("mail-search-button"));
    ASSERT_TRUE(idle());
    preview(false);
    EXPECT_EQ(lastPreviewId(), first);
    // Three previews with one id have left a single campaign.
    EXPECT_EQ(desk().campaigns().size(), 1u);

    // One more character in the action label changes the body, so the next preview must carry
    // another id and creates the second campaign.
    typeInto(child(QStringLiteral("mail-action-label")), QStringLiteral("!"));
    preview(false);
    const QString second = lastPreviewId();
    EXPECT_NE(second, first);

    // Sending goes through a preview of the unchanged mail, so it still uses the second id; only
    // the completed send clears it.
    preview(true);
    EXPECT_EQ(lastPreviewId(), second);
    EXPECT_EQ(label(QStringLiteral("mail-notice")), QStringLiteral("已提交 2 个邮箱，发送将在后台继续。"));
    EXPECT_TRUE(state().requestId().isEmpty());
    const auto blocks = panel->findChildren<QWidget *>(QStringLiteral("mail-campaign"));
    ASSERT_EQ(blocks.size(), 2);
    // The newest campaign comes first, so this block is the one just sent, with its two ticked
    // recipients.
    EXPECT_EQ(blocks.first()->findChild<QLabel *>(QStringLiteral("mail-campaign-status"))->text(), QStringLiteral("排队中 · 2 个邮箱"));
    // The form stays for the next mail, which is a new campaign.
    EXPECT_EQ(child<QLineEdit>(QStringLiteral("mail-subject"))->text(), QStringLiteral("  Winter news "));
    preview(false);
    EXPECT_NE(lastPreviewId(), second);
    EXPECT_NE(lastPreviewId(), first);
}

// Covers the form check that runs before any request, then the switch from ticked ids to a filter
// as the audience.
TEST_F(MailCampaignTest, AudienceChecksAndFilteredMode)
{
    open();
    struct Case
    {
        // One form to be refused: its subject, its body, and whether u1 is to be ticked.
        const char *subject;
        const char *body;
        bool someone;
    };
    // Nobody ticked, or a blank subject or body: refused before anything is sent.
    for (const Case &form : {Case{"Hi", "Body", false}, Case{" ", "Body", true}, Case{"Hi", "\n ", true}}) {
        SCOPED_TRACE(form.subject);
        write(QString::fromUtf8(form.subject), QString::fromUtf8(form.body));
        // tick() toggles, so it is called only when the box differs from what the case wants. The
        // three cases want off, on, on: u1 is ticked once, in the second, and stays ticked after
        // the loop.
        if (form.someone != state().isSelected(QStringLiteral("u1")))
            tick(QStringLiteral("u1"));
        click(QStringLiteral("mail-prepare"));
        ASSERT_TRUE(idle());
        EXPECT_EQ(label(QStringLiteral("mail-error")), QStringLiteral("请填写主题、正文并选择收件人"));
        EXPECT_TRUE(desk().previews().isEmpty());
    }

    write(QStringLiteral("All admins"), QStringLiteral("Body"));
    // With u1 left over from the loop this makes two ticked users, the number expected in the
    // label further down.
    tick(QStringLiteral("u3"));
    click(QStringLiteral("mail-mode-filtered"));
    EXPECT_TRUE(child(QStringLiteral("mail-filtered-note"))->isVisible());
    EXPECT_FALSE(child(QStringLiteral("mail-recipient-u1"))->isEnabled());
    auto *role = child<QComboBox>(QStringLiteral("mail-role"));
    role->setCurrentIndex(role->findData(QStringLiteral("admin")));
    // Changing the index from code does not emit activated(), which Qt reserves for a choice by
    // the user, so the signal is emitted by hand.
    emit role->activated(role->currentIndex());
    ASSERT_TRUE(idle());
    // Five of the 25 users are administrators. The two ticks survive the mode change but do not
    // enter the audience, which carries the search and the role instead.
    EXPECT_EQ(label(QStringLiteral("mail-matches")), QStringLiteral("匹配 5 名用户 · 已勾选 2 人"));
    preview(false);
    EXPECT_EQ(label(QStringLiteral("mail-error")), QString());
    EXPECT_EQ(core::jsonDump(desk().previews().last()["audience"]), R"({"mode":"filtered","search":"","role":"admin"})");
    EXPECT_EQ(desk().campaigns().back()["total"], 5);
}

// Without a configured channel a mail can still be written and previewed, but the dialog's send
// button stays disabled. After the channel is set up and the panel reloaded, the same mail can go
// out.
TEST_F(MailCampaignTest, ConfirmWaitsForAConfiguredChannel)
{
    desk().setConfigured(false);
    open();
    EXPECT_EQ(label(QStringLiteral("mail-channel")), QStringLiteral("邮件通道未配置，仍可编辑和预览"));
    tick(QStringLiteral("u4"));
    write(QStringLiteral("Hi"), QStringLiteral("Body"));
    // Opened step by step instead of through preview(), because the dialog and the busy panel have
    // to be inspected before the answer.
    click(QStringLiteral("mail-prepare"));
    QDialog *dialog = test_support::openDialog("mail-preview");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("mail-preview-count"))->text(), QStringLiteral("本批将发送给 1 个邮箱"));
    EXPECT_FALSE(dialog->findChild<QAbstractButton *>(QStringLiteral("mail-preview-go"))->isEnabled());
    // The panel stays busy while the preview is open.
    EXPECT_TRUE(state().busy());
    EXPECT_FALSE(child(QStringLiteral("mail-subject"))->isEnabled());
    dialog->findChild<QAbstractButton *>(QStringLiteral("mail-preview-back"))->click();
    ASSERT_TRUE(idle());
    EXPECT_TRUE(site.requests("/api/admin/mail-campaigns/c1/send").isEmpty());

    desk().setConfigured(true);
    // The panel learns of the channel only by reading the site again, so the reload must come
    // before the second preview.
    click(QStringLiteral("mail-reload"));
    ASSERT_TRUE(idle());
    EXPECT_EQ(label(QStringLiteral("mail-channel")), QStringLiteral("邮件通道已就绪 · 使用网站统一邮件样式"));
    preview(true);
    // The mail was not changed, so the second preview keeps its request id and the send goes to c1
    // again, not to a second campaign.
    EXPECT_EQ(site.requests("/api/admin/mail-campaigns/c1/send").size(), 1);
}

// Follows two campaigns through their detail pages and then cancels the running one. One has no
// recipients and the other has 45, enough for three detail pages.
TEST_F(MailCampaignTest, DetailPagesAndStopping)
{
    Json many = Json::array();
    for (int i = 0; i < 45; ++i)
        many.push_back(Json{{"email", "r" + std::to_string(i) + "@mail.example"}, {"status", i == 0 ? "sent" : "pending"},
                            {"result", i == 0 ? "250 OK" : ""}});
    // The slash in the id must be percent-encoded as %2F in the detail request; left as it is, it
    // would split the path into another segment.
    desk().addCampaign(Json{{"id", "empty/1"}, {"subject", "Nobody"}, {"status", "completed"}, {"total", 0},
                            {"recipients", Json::array()}});
    desk().addCampaign(Json{{"id", "c9"}, {"subject", "Big news"}, {"status", "running"}, {"total", 45}, {"recipients", many}});
    open();
    // The list shows the newest first: c9, added last, is block 0 and the empty campaign is block
    // 1.
    const auto blocks = panel->findChildren<QWidget *>(QStringLiteral("mail-campaign"));
    ASSERT_EQ(blocks.size(), 2);
    EXPECT_EQ(blocks[0]->findChild<QLabel *>(QStringLiteral("mail-campaign-status"))->text(), QStringLiteral("发送中 · 45 个邮箱"));
    EXPECT_EQ(blocks[1]->findChild<QLabel *>(QStringLiteral("mail-campaign-status"))->text(), QStringLiteral("已结束 · 0 个邮箱"));
    // A completed campaign offers no stop button. That also makes c9's button the only one that
    // the click by name below can find.
    EXPECT_EQ(blocks[1]->findChild<QAbstractButton *>(QStringLiteral("mail-campaign-stop")), nullptr);

    blocks[1]->findChild<QAbstractButton *>(QStringLiteral("mail-campaign-detail"))->click();
    ASSERT_TRUE(idle());
    EXPECT_EQ(site.requests("/api/admin/mail-campaigns/empty%2F1").size(), 1);
    // No recipients still count as one page, so the label reads 1 / 1 and not 1 / 0, with both
    // page buttons disabled.
    EXPECT_EQ(label(QStringLiteral("mail-detail-page")), QStringLiteral("1 / 1"));
    EXPECT_FALSE(child(QStringLiteral("mail-detail-previous"))->isEnabled());
    EXPECT_FALSE(child(QStringLiteral("mail-detail-next"))->isEnabled());

    // Looked up anew after the read, so the test does not rely on the list keeping its widgets
    // across a refresh.
    panel->findChildren<QWidget *>(QStringLiteral("mail-campaign"))[0]->findChild<QAbstractButton *>(QStringLiteral("mail-campaign-detail"))->click();
    ASSERT_TRUE(idle());
    EXPECT_EQ(label(QStringLiteral("mail-detail-page")), QStringLiteral("1 / 3"));
    // The result text of the mail service is appended to the translated status; only the first of
    // the 45 recipients has one.
    EXPECT_EQ(panel->findChildren<QLabel *>(QStringLiteral("mail-detail-status")).first()->text(), QStringLiteral("已提交邮件服务 250 OK"));
    click(QStringLiteral("mail-detail-next"));
    ASSERT_TRUE(idle());
    EXPECT_EQ(label(QStringLiteral("mail-detail-page")), QStringLiteral("2 / 3"));
    EXPECT_EQ(site.requests("/api/admin/mail-campaigns/c9").last().query(), "page=2");
    // A refresh reads the open detail at its page.
    click(QStringLiteral("mail-reload"));
    ASSERT_TRUE(idle());
    EXPECT_EQ(site.requests("/api/admin/mail-campaigns/c9").last().query(), "page=2");

    click(QStringLiteral("mail-campaign-stop"));
    QDialog *ask = test_support::openDialog("mail-stop");
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->findChild<QLabel *>(QStringLiteral("mail-stop-text"))->text(), QStringLiteral("Big news\n正在发送的邮件会记录最终结果。"));
    ask->findChild<QAbstractButton *>(QStringLiteral("mail-stop-back"))->click();
    // Gives a cancel request time to show up before its absence is checked.
    QTest::qWait(50);
    EXPECT_TRUE(site.requests("/api/admin/mail-campaigns/c9/cancel").isEmpty());
    click(QStringLiteral("mail-campaign-stop"));
    ask = test_support::openDialog("mail-stop");
    ASSERT_NE(ask, nullptr);
    ask->findChild<QAbstractButton *>(QStringLiteral("mail-stop-go"))->click();
    // Waits for the request itself first, because idle() would return at once if the panel had not
    // become busy yet.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !site.requests("/api/admin/mail-campaigns/c9/cancel").isEmpty(); }, 3000));
    ASSERT_TRUE(idle());
    EXPECT_EQ(panel->findChildren<QWidget *>(QStringLiteral("mail-campaign"))[0]->findChild<QLabel *>(QStringLiteral("mail-campaign-status"))->text(),
              QStringLiteral("已取消 · 45 个邮箱"));
}

// Calls poll() by hand for the exact cases and leaves only the last part to a real timer. Polling
// depends on two things here: a campaign still queued or running, and a panel that is not in the
// background.
TEST_F(MailCampaignTest, PollingFollowsProgressAndForeground)
{
    open();
    const int quiet = requestCount();
    state().poll();
    QTest::qWait(100);
    EXPECT_EQ(requestCount(), quiet) << "nothing queued or running: no poll";

    // The panel does not know of this campaign until the reload, and without it poll() would go on
    // sending nothing.
    desk().addCampaign(Json{{"id", "c5"}, {"subject", "Queued"}, {"status", "queued"}, {"total", 1}, {"recipients", Json::array()}});
    click(QStringLiteral("mail-reload"));
    ASSERT_TRUE(idle());
    auto *subject = child<QLineEdit>(QStringLiteral("mail-subject"));
    panel->activateWindow();
    // Keyboard focus exists only in an active window, so hasFocus() below would fail without this
    // wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
    subject->setFocus();
    typeInto(subject, QStringLiteral("Draft"));
    const int before = requestCount();
    state().poll();
    // The poll reads beside the form: nothing is disabled and the focus stays.
    EXPECT_FALSE(state().busy());
    // One poll sends exactly two requests, and both are counted under the common prefix.
    ASSERT_TRUE(QTest::qWaitFor([&] { return requestCount() == before + 2; }, 3000));
    QTest::qWait(50);
    EXPECT_TRUE(subject->isEnabled());
    EXPECT_TRUE(subject->hasFocus());
    // Typing on after the poll yields "Draft 2", so neither the text nor the cursor position was
    // reset by the answer.
    typeInto(subject, QStringLiteral(" 2"));
    EXPECT_EQ(state().subject(), QStringLiteral("Draft 2"));

    // An action started while a poll reads owns what is shown: the poll's late answer is dropped.
    Json late = Json{{"configured", true},
                     {"campaigns", Json::array({Json{{"id", "c5"}, {"subject", "Late"}, {"status", "queued"}}})}};
    // The head of the answer is held back for 300 ms, long enough for the detail click to start
    // while the poll is still reading.
    site.respond("GET", "/api/admin/mail-campaigns",
                 FakeSite::ok(late).headDelay(300));
    const int overtaken = requestCount("/api/admin/mail-campaigns/recipients");
    state().poll();
    click(QStringLiteral("mail-campaign-detail"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return requestCount("/api/admin/mail-campaigns/recipients") > overtaken; }, 3000));
    ASSERT_TRUE(idle());
    // Leaves the delayed answer some more time to arrive; its subject "Late" must not have
    // replaced "Queued".
    QTest::qWait(100);
    EXPECT_EQ(core::jsonText(state().campaigns()[0], "subject"), QStringLiteral("Queued"));
    EXPECT_FALSE(state().detail().empty());

    // In the background the poll waits.
    QWindow hidden;
    lifecycle.watch(&hidden);
    ASSERT_EQ(lifecycle.foreground(), std::optional<bool>(false));
    const int background = requestCount();
    state().poll();
    QTest::qWait(100);
    EXPECT_EQ(requestCount(), background);

    // Back in the foreground the timer drives it; a failed read shows in the error line.
    lifecycle.watch(nullptr);
    open(std::chrono::milliseconds(20));
    site.respond("GET", "/api/admin/mail-campaigns", FakeSite::failure(500, QStringLiteral("维护中")));
    ASSERT_TRUE(QTest::qWaitFor([this] { return label(QStringLiteral("mail-error")) == QStringLiteral("维护中"); }, 3000));
    EXPECT_FALSE(state().busy());

    // Once nothing is queued or running any more, the timer's turns send nothing.
    site.respond("GET", "/api/admin/mail-campaigns",
                 FakeSite::ok(Json{{"configured", true},
                                   {"campaigns", Json::array({Json{{"id", "c5"}, {"subject", "Queued"}, {"status", "completed"}}})}}));
    ASSERT_TRUE(QTest::qWaitFor([this] { return core::jsonText(state().campaigns()[0], "status") == u"completed"; }, 3000));
    // Lets a turn already begun finish before the count is taken. The 200 ms after that are room
    // for about ten turns of the 20 ms timer.
    QTest::qWait(50);
    const int done = requestCount();
    QTest::qWait(200);
    EXPECT_EQ(requestCount(), done);
}

// Ticks belong to user ids and not to the rows on show, so they outlast another page, role or
// search.
TEST_F(MailCampaignTest, SelectionSurvivesPagingSearchAndRole)
{
    open();
    tick(QStringLiteral("u1"));
    click(QStringLiteral("mail-recipients-next"));
    ASSERT_TRUE(idle());
    EXPECT_EQ(label(QStringLiteral("mail-recipients-page")), QStringLiteral("2 / 3"));
    tick(QStringLiteral("u11"));
    auto *role = child<QComboBox>(QStringLiteral("mail-role"));
    role->setCurrentIndex(role->findData(QStringLiteral("user")));
    emit role->activated(role->currentIndex());
    ASSERT_TRUE(idle());
    // The 20 plain users fill two pages, and the change of role also leads back from page 2 to
    // page 1.
    EXPECT_EQ(label(QStringLiteral("mail-recipients-page")), QStringLiteral("1 / 2"));
    typeInto(child(QStringLiteral("mail-search")), QStringLiteral("Nick 1"));
    QTest::keyClick(child(QStringLiteral("mail-search")), Qt::Key_Return);
    ASSERT_TRUE(idle());
    // The space is sent as a plus sign, and the new search starts at page 1 with the role kept.
    EXPECT_EQ(site.requests("/api/admin/mail-campaigns/recipients").last().query(), "search=Nick+1&role=user&page=1");
    // "Nick 1" matches Nick 1 and Nick 10 to 19, eleven users; 10 and 15 are administrators and
    // drop out, which leaves nine. They fit on one page, so the boxes of both u1 and u11 exist
    // below.
    EXPECT_EQ(label(QStringLiteral("mail-matches")), QStringLiteral("匹配 9 名用户 · 已勾选 2 人"));
    EXPECT_TRUE(child<QCheckBox>(QStringLiteral("mail-recipient-u1"))->isChecked());
    EXPECT_TRUE(child<QCheckBox>(QStringLiteral("mail-recipient-u11"))->isChecked());

    click(QStringLiteral("mail-selected-toggle"));
    // Removing a user from the list of selected ones must also clear the box in the recipients
    // list, since both show the same selection.
    click(QStringLiteral("mail-unselect-u1"));
    EXPECT_FALSE(child<QCheckBox>(QStringLiteral("mail-recipient-u1"))->isChecked());
    EXPECT_EQ(core::jsonDump(state().campaignBody()["audience"]), R"({"mode":"selected","userIds":["u11"]})");
}

// Destroys the panel at two awkward moments, with its preview dialog open and with a request on
// its way.
TEST_F(MailCampaignTest, ClosingThePanelEndsWhatIsUnderway)
{
    open();
    tick(QStringLiteral("u1"));
    write(QStringLiteral("Hi"), QStringLiteral("Body"));
    click(QStringLiteral("mail-prepare"));
    // A QPointer turns null when the dialog is destroyed, so the test can watch for that without
    // touching a dead object.
    const QPointer<QDialog> dialog = test_support::openDialog("mail-preview");
    ASSERT_FALSE(dialog.isNull());
    panel.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 2000));
    EXPECT_TRUE(site.requests("/api/admin/mail-campaigns/c1/send").isEmpty());

    // A read on its way when the panel goes lands on nothing and sends nothing further.
    open();
    const int before = requestCount();
    // There is no idle() after this click on purpose: the read must still be under way when the
    // panel goes.
    click(QStringLiteral("mail-reload"));
    panel.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return requestCount() == before + 1; }, 3000));
    // Time for a follow-up request to appear; the count must stay at the single one already sent.
    QTest::qWait(200);
    EXPECT_EQ(requestCount(), before + 1);
}

TEST(MailPreview, RemovesWhatWouldLoadOrRun)
{
    const QString html = QStringLiteral(
        "<h1>Hello</h1><p>Text <img src=\"https://t.example/p.png\"> after</p>"
        "<iframe src=\"https://t.example/f\"></iframe><script>alert(1)</script>"
        "<object data=\"x.swf\"><embed src=\"x.swf\"></object><div><embed src=\"y\"></div>"
        "<p><a href=\"https://t.example/go\">Go</a></p>");
    const QString clean = admin::sanitizedMailHtml(html);
    // The last entry is the script's text, so removing only the tags around it would not be
    // enough.
    for (const char *tag : {"<img", "<iframe", "<script", "<object", "<embed", "alert(1)"})
        EXPECT_FALSE(clean.contains(QLatin1String(tag))) << tag;
    EXPECT_TRUE(clean.contains(QStringLiteral("<h1>Hello</h1>")));
    EXPECT_TRUE(clean.contains(QStringLiteral("<a href=\"https://t.example/go\">Go</a>")));
}

// Checks the preview in its real dialog: the site's own request log shows whether an image, a
// frame or a link led to a load.
TEST_F(MailCampaignTest, PreviewLoadsNothingAndItsLinksDoNothing)
{
    const QString page = site.origin();
    // The addresses point at the fake site itself, so that any load would be recorded there. arg()
    // fills in each %1 at once.
    desk().setPreviewHtml(QStringLiteral("<p>Hi <img src=\"%1/files/pixel.png\"></p>"
                                         "<div style=\"background-image: url(%1/files/bg.png)\">Body</div>"
                                         "<iframe src=\"%1/frame\"></iframe><script>x()</script><object data=\"%1/o\"></object>"
                                         "<embed src=\"%1/e\"><p><a href=\"%1/articles/1\">Read on</a></p>")
                              .arg(page));
    open();
    tick(QStringLiteral("u1"));
    write(QStringLiteral("Hi"), QStringLiteral("Body"));
    // Taken after the panel has loaded, so that only what the preview causes is counted.
    const int before = int(site.requests().size());
    click(QStringLiteral("mail-prepare"));
    QDialog *dialog = test_support::openDialog("mail-preview");
    ASSERT_NE(dialog, nullptr);
    auto *view = dialog->findChild<admin::MailPreviewView *>(QStringLiteral("mail-preview-html"));
    ASSERT_NE(view, nullptr);
    const QString shown = view->toHtml();
    EXPECT_TRUE(view->toPlainText().contains(QStringLiteral("Read on")));
    for (const char *tag : {"<img", "<iframe", "<object", "<embed", "x()"})
        EXPECT_FALSE(shown.contains(QLatin1String(tag))) << tag;
    // A background image sits in a style and not in a tag of its own, so the view is asked for it
    // directly; an invalid result means it supplies no image.
    EXPECT_FALSE(view->loadResource(QTextDocument::ImageResource, QUrl(page + QStringLiteral("/files/bg.png"))).isValid());

    // Following the link with the keyboard only reports it.
    QSignalSpy clicked(view, &QTextBrowser::anchorClicked);
    dialog->activateWindow();
    view->setFocus();
    // Tab moves to the link in the text and Return activates it. The signal must come once while
    // the source stays empty and the mail stays on show.
    QTest::keyClick(view, Qt::Key_Tab);
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(clicked.size(), 1);
    EXPECT_TRUE(view->source().isEmpty());
    EXPECT_TRUE(view->toPlainText().contains(QStringLiteral("Read on")));
    QTest::qWait(100);
    // Only the preview itself reached the site.
    const QList<test_support::RecordedRequest> after = site.requests().mid(before);
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(after.first().path(), "/api/admin/mail-campaigns/preview");
    dialog->findChild<QAbstractButton *>(QStringLiteral("mail-preview-back"))->click();
    ASSERT_TRUE(idle());
}

// The panel with campaigns, a selection and an open detail, then its preview, wide and narrow, in
// real windows on a virtual X server; the PNGs stay in the build folder.
class MailCampaignScreenshots : public MailCampaignTest
{
};

TEST_F(MailCampaignScreenshots, PanelAndPreview)
{
    // Only the xcb platform gives real windows; on the others the test is skipped, not failed.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "runs in the admin_mail_screenshots entry, under xvfb-run";
    Json rows = Json::array();
    // Comparing with a std::string compares the characters; two const char pointers would compare
    // addresses.
    for (const char *status : {"sent", "sent", "failed", "unknown", "pending"})
        rows.push_back(Json{{"email", std::string(status) + "@mail.example"}, {"status", status}, {"result", status == std::string("failed") ? "550 mailbox unavailable" : ""}});
    desk().addCampaign(Json{{"id", "c7"}, {"subject", "十二月社区通讯"}, {"status", "completed"}, {"total", 5}, {"recipients", rows}});
    desk().addCampaign(Json{{"id", "c8"}, {"subject", "新年活动预告"}, {"status", "running"}, {"total", 5}, {"recipients", rows}});
    open();
    tick(QStringLiteral("u2"));
    tick(QStringLiteral("u3"));
    write(QStringLiteral("新年活动预告"), QStringLiteral("大家好：\n新年活动将于 1 月 1 日开始，欢迎来房间看看。"));
    typeInto(child(QStringLiteral("mail-action-url")), QStringLiteral("https://orvessa.example/articles/12"));
    click(QStringLiteral("mail-selected-toggle"));
    // Block 1 is c7, added first and therefore listed second; its detail shows the mixed recipient
    // results.
    panel->findChildren<QWidget *>(QStringLiteral("mail-campaign"))[1]->findChild<QAbstractButton *>(QStringLiteral("mail-campaign-detail"))->click();
    ASSERT_TRUE(idle());
    // Each width is applied first and given time to settle, because wrapped text needs more height
    // in a narrow panel. The height is measured for that width only then, and the second resize
    // makes the whole content fit.
    for (const int width : {1280, 600}) {
        panel->resize(width, 800);
        QTest::qWait(200);
        const int height = panel->layout()->hasHeightForWidth() ? panel->layout()->totalHeightForWidth(width)
                                                                 : panel->sizeHint().height();
        panel->resize(width, std::max(height, 400));
        QTest::qWait(400);
        const QImage image = panel->grab().toImage();
        // The height is at least 400 by the resize above, so at a pixel ratio of 1 this fails when
        // the content needs no more than that minimum.
        EXPECT_GT(image.height(), 400);
        const QString file = QStringLiteral(ADMIN_SCREENSHOT_DIR "/mail-%1.png").arg(width);
        EXPECT_TRUE(image.save(file)) << file.toStdString();
    }
    click(QStringLiteral("mail-prepare"));
    QDialog *dialog = test_support::openDialog("mail-preview");
    ASSERT_NE(dialog, nullptr);
    // Opens the address list so that it is in the picture too.
    dialog->findChild<QAbstractButton *>(QStringLiteral("mail-preview-addresses-toggle"))->click();
    QTest::qWait(400);
    const QString file = QStringLiteral(ADMIN_SCREENSHOT_DIR "/mail-preview.png");
    EXPECT_TRUE(dialog->grab().toImage().save(file)) << file.toStdString();
    dialog->findChild<QAbstractButton *>(QStringLiteral("mail-preview-back"))->click();
    ASSERT_TRUE(idle());
}

} // namespace admin_test
