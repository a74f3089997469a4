/*
 * Checks how speech jobs and their charges are labelled and listed, using a fake site. A test
 * starts a room with a kind of session, scripts the jobs answer and calls bill(), which builds the
 * view and waits for its first load. Later refreshes go through view->state(), and shownJobs()
 * reads back what the widget displays.
 */
#include "payments/official_tts_history.h"
#include "payments_center_fixture.h"

#include <QLabel>

namespace payments_test {
namespace {

TEST(SpeechJob, StateLabelsAndCharges)
{
    const struct
    {
        Json state;
        const char *label;
    } states[] = {{"processing", "合成中，金额预留"}, {"ready", "已合成"},   {"failed", "失败，未扣费"},
                  {"expired", "已合成，缓存过期"},   {"queued", "状态待核对"}, {Json(), "状态待核对"}};
    for (const auto &s : states)
        EXPECT_EQ(payments::speechJobState(s.state), QString::fromUtf8(s.label)) << core::jsonDump(s.state);

    EXPECT_EQ(payments::speechJobCharge(Json::object()), QStringLiteral("绮沙罗语音 · ¥0.00"));
    EXPECT_EQ(payments::speechJobCharge(Json{{"chargedAtoms", "50000000"}}), QStringLiteral("绮沙罗语音 · ¥0.05"));
    // A charge that is not a whole number shows a dash instead of throwing; a missing one counts
    // as zero.
    EXPECT_EQ(payments::speechJobCharge(Json{{"chargedAtoms", 0.5}}), QStringLiteral("绮沙罗语音 · ¥—"));
}

class SpeechBillTest : public CentreTest
{
protected:
    // Start the room and script the answer before this call. The fixed zone keeps displayed times
    // independent of the machine.
    payments::OfficialTtsHistory &bill()
    {
        view = std::make_unique<payments::OfficialTtsHistory>(room.controller->session(), QTimeZone("Asia/Shanghai"));
        settle();
        return *view;
    }
    bool settle() { return QTest::qWaitFor([&] { return !view->state().loading(); }, 5000); }
    void answerJobs(const Json &jobs, int delayMs = 0)
    {
        room.site.http().respondOnly("GET", "/api/tts/official/jobs", FakeSite::ok(jobs).headDelay(delayMs));
    }
    // Gives one string per job row, its labels joined with a bar; an empty last label leaves a bar
    // at the end.
    QStringList shownJobs() const
    {
        QStringList rows;
        for (QWidget *row : view->findChildren<QWidget *>(QStringLiteral("tts-history-job"))) {
            QStringList texts;
            for (QLabel *label : row->findChildren<QLabel *>())
                texts << label->text();
            rows << texts.join(u'|');
        }
        return rows;
    }

    std::unique_ptr<payments::OfficialTtsHistory> view;
};

TEST_F(SpeechBillTest, ShowsTheJobsWithChargeStateAndTime)
{
    startRoom(Session::Verified);
    // createdAt counts milliseconds: 1791180187000 is 06:03:07 UTC, or 14:03:07 in Shanghai. The
    // second job gives the same instant as text, which is not read, so its time stays empty.
    answerJobs(Json::array({{{"chargedAtoms", 50000000}, {"state", "ready"}, {"createdAt", 1'791'180'187'000}},
                            {{"state", "queued"}, {"createdAt", "2026-10-05T06:03:07Z"}}}));
    bill();
    EXPECT_EQ(shownJobs(), (QStringList{QStringLiteral("绮沙罗语音 · ¥0.05|已合成|2026-10-05 14:03:07"),
                                       QStringLiteral("绮沙罗语音 · ¥0.00|状态待核对|")}));
}

TEST_F(SpeechBillTest, AnAdministratorSessionNeverAsks)
{
    startRoom(Session::Admin);
    bill();
    test_support::waitFor(view->state().refresh());
    EXPECT_EQ(room.site.requests("/api/tts/official/jobs").size(), 0);
    EXPECT_NE(view->findChild<QWidget *>(QStringLiteral("tts-history-empty")), nullptr);
}

TEST_F(SpeechBillTest, AFailedRefreshKeepsTheListUnderTheError)
{
    startRoom(Session::Verified);
    answerJobs(Json::array({{{"chargedAtoms", 1}, {"state", "ready"}}}));
    bill();
    ASSERT_EQ(shownJobs().size(), 1);
    // An object where an array is expected makes the refresh fail.
    room.site.http().respondOnly("GET", "/api/tts/official/jobs", FakeSite::ok(Json::object()));
    test_support::waitFor(view->state().refresh());
    EXPECT_EQ(view->state().error(), QStringLiteral("官方语音账单响应异常"));
    EXPECT_EQ(view->findChild<QLabel *>(QStringLiteral("tts-history-error"))->text(), view->state().error());
    EXPECT_EQ(shownJobs().size(), 1);
}

TEST_F(SpeechBillTest, SigningOutDuringARefreshDropsTheAnswerAndEmptiesTheList)
{
    startRoom(Session::Verified);
    answerJobs(Json::array({{{"chargedAtoms", 1}, {"state", "ready"}}}));
    bill();
    ASSERT_EQ(shownJobs().size(), 1);
    answerJobs(Json::array({{{"chargedAtoms", 2}, {"state", "ready"}}, {{"state", "failed"}}}), 300);
    QCoro::Task<void> refresh = view->state().refresh();
    // Sign out only once the request has reached the site, or there would be no answer to drop.
    ASSERT_TRUE(room.site.http().waitForRequests(int(room.site.requests().size()) + 1));
    test_support::waitFor(room.controller->logout());
    test_support::waitFor(std::move(refresh));
    // Longer than the 300 ms delay, so a late answer would have arrived before the list is
    // checked.
    QTest::qWait(400);
    EXPECT_TRUE(view->state().jobs().empty());
    EXPECT_TRUE(shownJobs().isEmpty());
}

} // namespace
} // namespace payments_test
