/*
 * Tests the administration workbench as a widget of its own, without a page or navigation around
 * it. A test puts records on the fake site's desk, opens the workbench on one of two paths and
 * presses buttons by their object names. It then compares the labels, the state object and the
 * requests the site recorded. The workbench shows what its last request fetched, so records added
 * after opening need a press on the query button. Widgets may be replaced when a reply comes in,
 * so pointers to them are best looked up again after a reload.
 */
#include "admin/community_admin_state.h"
#include "admin/community_admin_workbench.h"
#include "core/site/site_client.h"
#include "printers.h"
#include "room_controller_rig.h"
#include "signed_in_root.h"
#include "scripted_file_dialogs.h"
#include "wait_for.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QApplication>
#include <QInputMethodEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace admin_test {

namespace {

// Types text the way an input method commits it (QTest's key clicks know ASCII only).
void typeText(QLineEdit *edit, const QString &text)
{
    ASSERT_NE(edit, nullptr);
    QInputMethodEvent commit;
    commit.setCommitString(text);
    // The commit goes in at the cursor and replaces a selection, which the deletion test uses to
    // overwrite an earlier receipt.
    QApplication::sendEvent(edit, &commit);
}

using admin::CommunityAdminState;
using admin::CommunityAdminWorkbench;
using core::Json;
using test_support::FakeSite;

} // namespace

// The workbench over the fake site, signed in as the super administrator "root" (9), with a
// clock moved by hand and a scripted save dialog.
class WorkbenchTest : public ::testing::Test, public test_support::RoomControllerRig
{
protected:
    // Shared with the workbench, so a test can set the answer beforehand and count the questions
    // afterwards.
    std::shared_ptr<test_support::ScriptedFileDialogs> dialogs = std::make_shared<test_support::ScriptedFileDialogs>();
    // Declared last, so it is destroyed before the dialogs and before the site and controller in
    // the rig's base class.
    std::unique_ptr<CommunityAdminWorkbench> bench;

    // The sign-in happens before the test body, so the session handed to a workbench is already
    // root's.
    WorkbenchTest()
    {
        signInRoot(*this);
    }

    // Builds a workbench and waits for its first load. A second call destroys the earlier
    // workbench, so a state reference from the first call must not be used after it.
    CommunityAdminState &openBench(const char *path)
    {
        bench = std::make_unique<CommunityAdminWorkbench>(controller.session(), QString::fromLatin1(path), dialogs);
        bench->resize(900, 2000);
        bench->show();
        EXPECT_TRUE(idle());
        return bench->state();
    }
    bool idle() const
    {
        return QTest::qWaitFor([this] { return !bench->state().busy(); }, 5000);
    }
    // Cards repeat the same object names, so an item id picks the button whose card belongs to
    // that item. Without an id the first match is taken. The result is null if nothing fits, which
    // tests also use to show that a button is absent.
    QAbstractButton *button(const QString &name, const QString &itemId = {}) const
    {
        for (QAbstractButton *candidate : bench->findChildren<QAbstractButton *>(name)) {
            if (itemId.isEmpty() || owner(candidate) == itemId)
                return candidate;
        }
        return nullptr;
    }
    // Climbs from the widget through its parents and returns the id of the nearest one that
    // carries an "itemId" property. property() gives an invalid variant where none is set, so the
    // walk goes on; it ends with an empty string at the top.
    static QString owner(const QWidget *widget)
    {
        for (const QWidget *up = widget; up; up = up->parentWidget()) {
            if (up->property("itemId").isValid())
                return up->property("itemId").toString();
        }
        return {};
    }
    // A missing label reads the same as an empty one, so an isEmpty() check passes in both cases.
    QString label(const QString &name) const
    {
        const QLabel *found = bench->findChild<QLabel *>(name);
        return found ? found->text() : QString();
    }
    void click(const QString &name, const QString &itemId = {})
    {
        QAbstractButton *found = button(name, itemId);
        ASSERT_NE(found, nullptr) << name.toStdString();
        ASSERT_TRUE(found->isEnabled()) << name.toStdString();
        found->click();
        // qWaitFor tests its condition before it waits, so this relies on the press having marked
        // the state as busy by the time click() returns.
        ASSERT_TRUE(idle());
    }
    static Json bodyOf(const test_support::RecordedRequest &request) { return Json::parse(request.body.toStdString()); }
    // Keeps overwriting the result while it goes through the record, so the latest match remains.
    // Without a match it returns a default-constructed request.
    test_support::RecordedRequest last(const QByteArray &method, const QByteArray &prefix) const
    {
        test_support::RecordedRequest found;
        // A prefix ending in "/" covers the paths below it; any other names one path.
        for (const auto &request : site.requests(prefix)) {
            // For example, "/api/admin/play-testing" passes over a later ".../export" request,
            // while "/api/admin/account-deletions/" finds the one that ends in "d%2F1/status".
            if (request.method == method && (prefix.endsWith('/') || request.path() == prefix))
                found = request;
        }
        return found;
    }
};

TEST_F(WorkbenchTest, RepliesWithoutCountsAndAFilterChange)
{
    // The reply holds items but neither a total nor a page count, so the labels must fall back to
    // "共 0 条" and "1 / 1", with both paging buttons off.
    site.respond("GET", "/api/admin/account-deletions", FakeSite::ok(Json{{"items", Json::array()}}));
    CommunityAdminState &state = openBench("/admin/account-deletions");
    EXPECT_EQ(label(QStringLiteral("admin-page")), QStringLiteral("1 / 1"));
    EXPECT_EQ(label(QStringLiteral("admin-total")), QStringLiteral("共 0 条"));
    EXPECT_EQ(label(QStringLiteral("admin-empty")), QStringLiteral("暂无此条件的申请。"));
    EXPECT_FALSE(button(QStringLiteral("admin-next"))->isEnabled());
    EXPECT_FALSE(button(QStringLiteral("admin-previous"))->isEnabled());
    EXPECT_EQ(state.filter(), QStringLiteral("pending"));
    EXPECT_EQ(last("GET", "/api/admin/account-deletions").query(), "status=pending&page=1");

    site.communityDesk().addApplication(Json{{"id", "p1"}, {"email", "a@mail.example"}});
    site.communityDesk().addApplication(Json{{"id", "p2"}, {"email", "b@mail.example"}});
    site.communityDesk().addApplication(Json{{"id", "p3"}, {"email", "c@mail.example"}, {"status", "invited"}});
    CommunityAdminState &tests = openBench("/admin/play-testing");
    // Three records on two pages mean two to a page, which leaves p3 alone on the second.
    EXPECT_EQ(label(QStringLiteral("admin-page")), QStringLiteral("1 / 2"));
    click(QStringLiteral("admin-next"));
    EXPECT_EQ(tests.page(), 2);
    click(QStringLiteral("admin-inspect"), QStringLiteral("p3"));
    EXPECT_EQ(tests.previewId(), QStringLiteral("p3"));
    auto *filter = bench->findChild<QComboBox *>(QStringLiteral("admin-filter"));
    ASSERT_NE(filter, nullptr);
    filter->setCurrentIndex(filter->findData(QStringLiteral("invited")));
    // QComboBox emits activated() only for a user's choice, not for setCurrentIndex(), so the test
    // emits it itself.
    emit filter->activated(filter->currentIndex());
    ASSERT_TRUE(idle());
    // The preview must close and the page return to 1 although p3 is itself invited and matches
    // the new filter.
    EXPECT_TRUE(tests.preview().empty());
    EXPECT_EQ(tests.page(), 1);
    // The play-testing list sends its search even when empty, whereas the deletions query above
    // has no such field.
    EXPECT_EQ(last("GET", "/api/admin/play-testing").query(), "status=invited&page=1&search=");
}

TEST_F(WorkbenchTest, DeletionMovesFromPendingToCompletedUnderItsRules)
{
    // On 10 December d/1, due on the 1st, is overdue, while d2, due in January, is not. The clock
    // counts microseconds, hence the factor of 1000 on the milliseconds.
    clock.setMicroseconds(QDateTime::fromString(QStringLiteral("2026-12-10T00:00:00Z"), Qt::ISODate).toMSecsSinceEpoch() * 1000);
    site.communityDesk().addDeletion(Json{{"id", "d/1"}, {"status", "pending"}, {"username", "luna"}, {"email", "luna@mail.example"},
                                          {"requested_at", "2026-11-01T08:00:00Z"}, {"due_at", "2026-12-01T08:00:00Z"},
                                          {"user_id", "8"}, {"owner", "8"}});
    site.communityDesk().addDeletion(Json{{"id", "d2"}, {"status", "pending"}, {"due_at", "2027-01-01T08:00:00Z"}});
    CommunityAdminState &state = openBench("/admin/account-deletions");
    EXPECT_EQ(bench->findChildren<QLabel *>(QStringLiteral("admin-overdue")).size(), 1);
    EXPECT_EQ(owner(bench->findChild<QLabel *>(QStringLiteral("admin-overdue"))), QStringLiteral("d/1"));

    click(QStringLiteral("admin-start"), QStringLiteral("d/1"));
    // The slash in the id is sent as %2F. Unescaped it would split "d/1" into two path segments
    // and address something else.
    EXPECT_EQ(last("POST", "/api/admin/account-deletions/").target, QByteArray("/api/admin/account-deletions/d%2F1/status"));
    auto *filter = bench->findChild<QComboBox *>(QStringLiteral("admin-filter"));
    // Starting d/1 took it out of the pending list, so the filter follows it to find its
    // checklist.
    filter->setCurrentIndex(filter->findData(QStringLiteral("processing")));
    emit filter->activated(filter->currentIndex());
    ASSERT_TRUE(idle());
    for (const auto &item : CommunityAdminState::checklist())
        bench->findChild<QCheckBox *>(QStringLiteral("admin-check-") + QString::fromLatin1(item.key))->click();
    auto *resolution = bench->findChild<QLineEdit *>(QStringLiteral("admin-resolution"));
    ASSERT_NE(resolution, nullptr);
    typeText(resolution, QStringLiteral("  已清理全部数据并回执  "));
    // The whole checklist is ticked and a receipt is typed, yet the button stays off because the
    // account still exists.
    EXPECT_FALSE(button(QStringLiteral("admin-complete"))->isEnabled());
    EXPECT_EQ(label(QStringLiteral("admin-account-present")), QStringLiteral("账号仍存在，清理前无法登记完成。"));

    site.communityDesk().removeAccount(QStringLiteral("8"));
    // Removing the account on the desk changes nothing on screen until the list is fetched again.
    click(QStringLiteral("admin-query"));
    EXPECT_TRUE(label(QStringLiteral("admin-account-present")).isEmpty());
    // Ticks and typed receipts survive the reload.
    resolution = bench->findChild<QLineEdit *>(QStringLiteral("admin-resolution"));
    EXPECT_EQ(resolution->text(), QStringLiteral("  已清理全部数据并回执  "));
    resolution->setFocus();
    // With everything selected, the next commit replaces the old receipt. The one after it has no
    // selection and is added at the end.
    resolution->selectAll();
    typeText(resolution, QStringLiteral(" 一二三四五六七八九 "));
    // The text has eleven characters, but only nine without the outer spaces, and that is too
    // short.
    EXPECT_FALSE(button(QStringLiteral("admin-complete"))->isEnabled());
    typeText(resolution, QStringLiteral("十"));
    // Now the second space lies inside the text and counts: nine characters, the space and 十 make
    // eleven after trimming.
    EXPECT_TRUE(button(QStringLiteral("admin-complete"))->isEnabled());
    bench->findChild<QCheckBox *>(QStringLiteral("admin-check-backups"))->click();
    // A single unticked item is enough to bar completion.
    EXPECT_FALSE(button(QStringLiteral("admin-complete"))->isEnabled());
    bench->findChild<QCheckBox *>(QStringLiteral("admin-check-backups"))->click();
    click(QStringLiteral("admin-complete"));
    const Json body = bodyOf(last("POST", "/api/admin/account-deletions/"));
    EXPECT_EQ(body["status"], "completed");
    // Trimming serves the length rule only; the receipt is sent as typed, with its leading space.
    EXPECT_EQ(body["resolution"], " 一二三四五六七八九 十");
    EXPECT_EQ(body["checklist"].size(), 8u);
    // The checklist is sent in a set order, with "identity" as its first key.
    EXPECT_EQ(body["checklist"].begin().key(), "identity");
    EXPECT_TRUE(state.error().isEmpty());
    EXPECT_EQ(site.communityDesk().deletions()[0]["status"], "completed");
}

TEST_F(WorkbenchTest, InvitationsAreGatedByTheirDelivery)
{
    site.communityDesk().addApplication(Json{{"id", "s1"}, {"email", "a@mail.example"}, {"delivery", Json{{"status", "sending"}}}});
    site.communityDesk().addApplication(Json{{"id", "u1"}, {"email", "b@mail.example"}, {"delivery", Json{{"status", "unknown"}}}});
    CommunityAdminState &state = openBench("/admin/play-testing");
    // While an invitation is being sent, its application can be neither inspected nor deleted.
    // With an unknown outcome it can't be inspected either, but deleting is allowed.
    EXPECT_FALSE(button(QStringLiteral("admin-inspect"), QStringLiteral("s1"))->isEnabled());
    EXPECT_FALSE(button(QStringLiteral("admin-delete"), QStringLiteral("s1"))->isEnabled());
    EXPECT_FALSE(button(QStringLiteral("admin-inspect"), QStringLiteral("u1"))->isEnabled());
    EXPECT_TRUE(button(QStringLiteral("admin-delete"), QStringLiteral("u1"))->isEnabled());

    site.communityDesk().addApplication(Json{{"id", "t1"}, {"email", "c@mail.example"}, {"delivery", Json{{"status", "sent"}, {"result", "已送达"}}}});
    auto *search = bench->findChild<QLineEdit *>(QStringLiteral("admin-search"));
    QTest::keyClicks(search, QStringLiteral(" c@mail "));
    click(QStringLiteral("admin-query"));
    // The search is trimmed before it is sent, and "@" becomes %40, so " c@mail " arrives as
    // "c%40mail".
    EXPECT_EQ(last("GET", "/api/admin/play-testing").query(), "status=all&page=1&search=c%40mail");
    click(QStringLiteral("admin-inspect"), QStringLiteral("t1"));
    // An application whose invitation was sent can still be inspected, but the site's result text
    // is shown and there is no send button.
    EXPECT_EQ(label(QStringLiteral("admin-preview-blocked")), QStringLiteral("已送达"));
    EXPECT_EQ(button(QStringLiteral("admin-send")), nullptr);
    EXPECT_EQ(state.previewId(), QStringLiteral("t1"));
}

TEST_F(WorkbenchTest, SendingWaitsForTheSavedLinkAndReportsTheSitesRecord)
{
    // No id is given here, so the one the desk returns is used in the paths below.
    const QString id = site.communityDesk().addApplication(Json{{"email", "a@mail.example"}});
    CommunityAdminState &state = openBench("/admin/play-testing");
    click(QStringLiteral("admin-inspect"), id);
    auto *link = bench->findChild<QLineEdit *>(QStringLiteral("admin-preview-link"));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->text(), QStringLiteral("https://play.google.com/apps/testing/space.orvessa"));
    EXPECT_FALSE(button(QStringLiteral("admin-send"))->isEnabled());
    bench->findChild<QCheckBox *>(QStringLiteral("admin-send-tick"))->click();
    EXPECT_TRUE(button(QStringLiteral("admin-send"))->isEnabled());
    QTest::keyClicks(link, QStringLiteral("?v=2"));
    // Editing the link takes back the confirmation, in the state as well as in the box, since the
    // tick was given for another link.
    EXPECT_FALSE(state.sendConfirmed());
    EXPECT_FALSE(bench->findChild<QCheckBox *>(QStringLiteral("admin-send-tick"))->isChecked());
    bench->findChild<QCheckBox *>(QStringLiteral("admin-send-tick"))->click();
    // Ticking again doesn't help while the typed link differs from the saved one; it has to be
    // saved first.
    EXPECT_FALSE(button(QStringLiteral("admin-send"))->isEnabled());
    click(QStringLiteral("admin-save-preview-link"));
    EXPECT_EQ(state.notice(), QStringLiteral("邀请邮件链接已保存"));
    // The request names the link being replaced beside the new one. Comparing the dumped text also
    // pins the order of the keys.
    EXPECT_EQ(bodyOf(last("POST", "/api/admin/play-testing/invitation-settings")).dump(),
              R"({"actionUrl":"https://play.google.com/apps/testing/space.orvessa?v=2","previousActionUrl":"https://play.google.com/apps/testing/space.orvessa"})");
    EXPECT_EQ(state.previewLink(), QStringLiteral("https://play.google.com/apps/testing/space.orvessa?v=2"));

    // A failed send shows the invitation as the site records it, then the failure.
    site.respond("POST", ("/api/admin/play-testing/" + id + "/invite").toUtf8(), FakeSite::failure(502, QStringLiteral("邮件服务暂不可用")));
    // One click is enough to confirm again, so saving the link must have cleared the tick set
    // before it; otherwise this click would remove it.
    bench->findChild<QCheckBox *>(QStringLiteral("admin-send-tick"))->click();
    // The count is taken before the send, so that exactly one more preview request can be shown to
    // follow the failure.
    const qsizetype previews = site.requests(("/api/admin/play-testing/" + id + "/invitation-preview").toUtf8()).size();
    click(QStringLiteral("admin-send"));
    EXPECT_EQ(state.error(), QStringLiteral("邮件服务暂不可用"));
    EXPECT_EQ(site.requests(("/api/admin/play-testing/" + id + "/invitation-preview").toUtf8()).size(), previews + 1);
    EXPECT_EQ(state.previewId(), id);
    // A failed send also takes back the confirmation, so another try needs a new tick.
    EXPECT_FALSE(state.sendConfirmed());
    // A previousAttemptId without a value must be sent as null, not left out.
    EXPECT_EQ(bodyOf(last("POST", "/api/admin/play-testing/")).dump(),
              R"({"confirmation":"SEND_PLAY_INVITATION","confirmTesterAdded":true,"email":"a@mail.example","version":3,"attemptId":"try-1","previousAttemptId":null})");

    // Drops the canned 502 so that the next send can succeed.
    site.http().forget("POST", ("/api/admin/play-testing/" + id + "/invite").toUtf8());
    bench->findChild<QCheckBox *>(QStringLiteral("admin-send-tick"))->click();
    click(QStringLiteral("admin-send"));
    EXPECT_EQ(state.notice(), QStringLiteral("已发送"));
    EXPECT_TRUE(state.preview().empty());
    site.respond("POST", ("/api/admin/play-testing/" + id + "/invite").toUtf8(),
                 FakeSite::ok(Json{{"alreadySent", true}, {"delivery", Json{{"status", "sent"}}}}));
    // An application already sent would offer no send button, as the delivery test shows. This
    // canned preview carries no delivery, so the send can be pressed once more and meet the
    // "alreadySent" reply.
    site.respond("GET", ("/api/admin/play-testing/" + id + "/invitation-preview").toUtf8(),
                 FakeSite::ok(Json{{"applicationId", id.toStdString()}, {"actionUrl", "https://play.google.com/x"}, {"configured", true}}));
    click(QStringLiteral("admin-inspect"), id);
    bench->findChild<QCheckBox *>(QStringLiteral("admin-send-tick"))->click();
    click(QStringLiteral("admin-send"));
    EXPECT_EQ(state.notice(), QStringLiteral("邀请已发送，本次未重复发送。"));
}

TEST_F(WorkbenchTest, DeletingAnApplicationAsksFirst)
{
    const QString id = site.communityDesk().addApplication(Json{{"email", "a@mail.example"}});
    openBench("/admin/play-testing");
    click(QStringLiteral("admin-delete"), id);
    // The first press only opens the question, so no request for this application may have gone
    // out yet.
    EXPECT_TRUE(site.requests(("/api/admin/play-testing/" + id).toUtf8()).isEmpty());
    click(QStringLiteral("admin-delete-cancel"));
    EXPECT_EQ(button(QStringLiteral("admin-delete-confirm")), nullptr);
    click(QStringLiteral("admin-delete"), id);
    click(QStringLiteral("admin-delete-confirm"));
    // Confirming sends a fixed phrase in the body of the DELETE request.
    EXPECT_EQ(bodyOf(last("DELETE", "/api/admin/play-testing/")).dump(), R"({"confirmation":"DELETE_APPLICATION"})");
    EXPECT_TRUE(site.communityDesk().applications().empty());
}

TEST_F(WorkbenchTest, ExportSavesTheSitesCsvUnchanged)
{
    site.communityDesk().addApplication(Json{{"email", "a@mail.example"}});
    QTemporaryDir folder;
    dialogs->saveAnswer = folder.filePath(QStringLiteral("testers.csv"));
    CommunityAdminState &state = openBench("/admin/play-testing");
    click(QStringLiteral("admin-export"));
    // The export is asked for with the same filter, page and search as the list.
    EXPECT_EQ(last("GET", "/api/admin/play-testing/export").query(), "status=all&page=1&search=");
    ASSERT_EQ(dialogs->saveRequests.size(), 1);
    QFile saved(*dialogs->saveAnswer);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The file is read without text conversion, so the CRLF line ends are compared byte for byte.
    EXPECT_EQ(saved.readAll(), QByteArray("email\r\na@mail.example\r\n"));
    EXPECT_EQ(state.notice(), QStringLiteral("已导出当前筛选的邮箱。"));

    // A JSON reply in place of the CSV must not be offered for saving. The count of dialogs stays
    // at one, from the first export, and the earlier notice is cleared without an error taking its
    // place.
    site.respond("GET", "/api/admin/play-testing/export", FakeSite::ok(Json{{"rows", 1}}));
    click(QStringLiteral("admin-export"));
    EXPECT_EQ(dialogs->saveRequests.size(), 1);
    EXPECT_TRUE(state.notice().isEmpty());
    EXPECT_TRUE(state.error().isEmpty());
}

TEST_F(WorkbenchTest, RefusalsDropEverythingAndTheJoinLinkRule)
{
    const QString id = site.communityDesk().addApplication(Json{{"email", "a@mail.example"}});
    CommunityAdminState &state = openBench("/admin/play-testing");
    click(QStringLiteral("admin-inspect"), id);
    EXPECT_TRUE(state.canSaveSettings());
    state.setJoinLink(QStringLiteral("https://play.google.com/apps/testing/x"));
    // A changed join link can't be saved until its publication is confirmed, though saving was
    // allowed before the change.
    EXPECT_FALSE(state.canSaveSettings());
    state.setPublicationConfirmed(true);
    EXPECT_TRUE(state.canSaveSettings());
    state.setJoinLink(QStringLiteral("https://play.google.com/apps/testing/y"));
    // A further change withdraws the confirmation, because it was given for the link ending in
    // "x".
    EXPECT_FALSE(state.canSaveSettings());

    for (int status : {401, 403}) {
        SCOPED_TRACE(status);
        site.respond("GET", "/api/admin/play-testing", FakeSite::failure(status, QStringLiteral("仅超级管理员可操作")));
        // The 401 round starts from a loaded workbench with its query button. That refusal leaves
        // only the reload button, which the 403 round therefore has to use.
        click(status == 401 ? QStringLiteral("admin-query") : QStringLiteral("admin-reload"));
        EXPECT_FALSE(state.loaded());
        EXPECT_TRUE(state.preview().empty());
        EXPECT_TRUE(state.items().empty());
        EXPECT_EQ(label(QStringLiteral("admin-error")), QStringLiteral("仅超级管理员可操作"));
        EXPECT_NE(button(QStringLiteral("admin-reload")), nullptr);
        EXPECT_EQ(button(QStringLiteral("admin-query")), nullptr);
    }
    // The administration paths never end the site session.
    EXPECT_FALSE(controller.isExpired());
}

TEST_F(WorkbenchTest, ASiteChangeDuringARequestIsAnIdentityChange)
{
    CommunityAdminState &state = openBench("/admin/account-deletions");
    // The delay is set after opening, so it holds back only the next request and leaves time to
    // change the site meanwhile.
    site.respond("GET", "/api/admin/account-deletions", FakeSite::ok(Json{{"items", Json::array()}}).headDelay(300));
    // The fixture's click() would wait for the reply, so the button is pressed directly.
    button(QStringLiteral("admin-query"))->click();
    // Fifty milliseconds let the request get under way, well inside its delay of 300.
    QTest::qWait(50);
    core::RoomSettings settings = controller.settings();
    settings.siteUrl = QStringLiteral("https://elsewhere.example");
    test_support::waitFor(controller.configure(settings));
    ASSERT_TRUE(idle());
    // The request must end with the message about the changed identity, not as an ordinary empty
    // list.
    EXPECT_EQ(state.error(), QStringLiteral("身份已更改"));
}

} // namespace admin_test
