/*
 * Drives the OfficialServiceAdmin panel through its widgets against a scripted channel and checks
 * what it sends, shows and keeps. The fixture scripts the replies, then builds the panel in a
 * shown host; expanding the tile starts the first load. From there a test edits fields, awaits
 * save(), load() or reconcile(), and reads the outcome from runner() and the recorded requests
 * from channel->calls. Flags in the fixture hold or fail the usage callback, and channel->hold()
 * keeps requests in flight, so that busy states and late answers can be examined.
 */
#include "payments/admin_action_runner.h"
#include "payments/official_service_admin.h"
#include "providers/deepseek_views/collapsible_section.h"
#include "recording_official_channel.h"
#include "wait_for.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace payments_test {
namespace {

using core::Json;

const QString kSettings = QStringLiteral("/api/admin/settings");
const QString kPending = QStringLiteral("/api/admin/reconciliation");
const QString kReconcile = QStringLiteral("/api/admin/reconcile");

// The three rates come as a plain string, a number and a string with spaces around it; a save
// sends them all back as plain strings. There is no deepseekApps entry, so the tool fields fall
// back to their defaults.
Json settings()
{
    return Json{{"revision", 3},
                {"provider", "deepseek"},
                {"providers", Json::array({{{"id", "deepseek"}, {"name", "DeepSeek"}, {"hasKey", true}},
                                           {{"id", "vendor"}, {"name", "Vendor"}, {"hasKey", false}}})},
                {"model", "deepseek-chat"},
                {"maxInputTokens", 65536},
                {"maxOutputTokens", 8192},
                {"perUserConcurrent", 2},
                {"requestsPerMinute", 30},
                {"rates", {{"input_uncached", "2000000000"}, {"input_cached", 500000000}, {"output", " 8000000000 "}}},
                {"published", true},
                {"usageVerified", false},
                {"boundVerified", true},
                {"enabled", true},
                {"paymentsEnabled", true},
                {"simulation", false}};
}

// With both usages null the panel offers a release; with an observed usage it offers a settlement.
Json pendingRecord(const char *id, Json finalUsage, Json observedUsage)
{
    return Json{{"request_id", id}, {"model", "deepseek-chat"}, {"state", "needs_review"}, {"hold_atoms", 1500000000},
                {"error_code", nullptr}, {"final_usage", std::move(finalUsage)}, {"observed_usage", std::move(observedUsage)}};
}

class OfficialAdminTest : public ::testing::Test
{
protected:
    OfficialAdminTest()
    {
        // These replies must be in place before the tile is expanded, because the first load reads
        // both GET paths. A test may script a path again to change later answers.
        channel->reply(QStringLiteral("GET"), kSettings, settings());
        channel->reply(QStringLiteral("POST"), kSettings, settings());
        channel->reply(QStringLiteral("GET"), kPending, Json{{"items", Json::array()}});
        panel = new payments::OfficialServiceAdmin(
            channel, QStringLiteral("https://site.test"), QStringLiteral("acc-9"),
            [this]() -> QCoro::Task<void> {
                // Counted on entry, before the hold, so a test can wait for the count and know
                // that the callback has started but not finished.
                ++usageCalls;
                while (usageHeld)
                    co_await QCoro::sleepFor(std::chrono::milliseconds(5));
                // Read only after the hold ends, so a test may set usageFails at any time before
                // it clears usageHeld.
                if (usageFails)
                    throw core::ApiFailure(QStringLiteral("用量刷新失败"));
            },
            [this](const QString &path) { navigated << path; }, &host);
        host.resize(900, 800);
        // isVisible() is true only when the ancestors are shown too, so the visibility checks on
        // the key field depend on this.
        host.show();
    }
    // The panel goes before host and the flags its callbacks use, since members are destroyed
    // after this body. Deleting null does nothing, which lets a test delete the panel itself and
    // clear the pointer.
    ~OfficialAdminTest() override { delete panel; }

    // Runs the event loop until the runner is free; false means it was still busy after 5 seconds.
    bool idle() { return QTest::qWaitFor([&] { return !panel->runner().isBusy(); }, 5000); }

    // Expanding the tile starts the load without handing back a task, so its end is awaited
    // through idle(). A failed ASSERT leaves only this helper, and the calling test goes on.
    void open()
    {
        panel->tile()->setExpanded(true);
        ASSERT_TRUE(idle());
        ASSERT_EQ(panel->runner().error(), QString());
    }

    QLineEdit *field(const QString &key) const { return panel->field(key); }
    QCheckBox *box(const char *name) const { return panel->findChild<QCheckBox *>(QString::fromLatin1(name)); }
    // Matches the whole text and returns null when no button has it.
    QPushButton *button(const QString &text) const
    {
        for (QPushButton *candidate : panel->findChildren<QPushButton *>())
            if (candidate->text() == text)
                return candidate;
        return nullptr;
    }

    // Awaits the save to its end and gives the error text, which is empty when the save succeeded;
    // the tests use it for both outcomes.
    QString saveAndFail()
    {
        test_support::waitFor(panel->save());
        return panel->runner().error();
    }

    std::shared_ptr<RecordingOfficialChannel> channel = std::make_shared<RecordingOfficialChannel>();
    QWidget host;
    payments::OfficialServiceAdmin *panel = nullptr;
    int usageCalls = 0;
    bool usageHeld = false;
    bool usageFails = false;
    QStringList navigated;
};

TEST_F(OfficialAdminTest, SaveRefusesBadFieldsBeforeSendingAnything)
{
    open();
    struct Case
    {
        QString key;
        QString text;
        QString error;
    };
    // 4095 and 262145 are out of range, and 4096.0 is refused because its text is not a plain
    // integer. 0.0123456789 has ten decimals, one more than a price may have. A model ID of 129
    // characters is too long, and one may not begin with a dot or a hyphen.
    const QList<Case> cases{
        {QStringLiteral("model"), QString(129, u'a'), QStringLiteral("请填写有效的模型 ID")},
        {QStringLiteral("model"), QStringLiteral(".model"), QStringLiteral("请填写有效的模型 ID")},
        {QStringLiteral("model"), QStringLiteral("-model"), QStringLiteral("请填写有效的模型 ID")},
        {QStringLiteral("maxInputTokens"), QStringLiteral("4095"), QStringLiteral("输入 Token 上限超出范围")},
        {QStringLiteral("maxInputTokens"), QStringLiteral("262145"), QStringLiteral("输入 Token 上限超出范围")},
        {QStringLiteral("maxInputTokens"), QStringLiteral("4096.0"), QStringLiteral("输入 Token 上限超出范围")},
        {QStringLiteral("maxInputTokens"), QString(), QStringLiteral("输入 Token 上限超出范围")},
        {QStringLiteral("deepseek:markupNumerator"), QStringLiteral("0"), QStringLiteral("工具费倍率须为正整数")},
        {QStringLiteral("deepseek:markupDenominator"), QStringLiteral("x"), QStringLiteral("工具费倍率须为正整数")},
        {QStringLiteral("input_cached"), QStringLiteral("0.0123456789"), QStringLiteral("单价最多支持 9 位小数")},
        {QStringLiteral("deepseek:output"), QStringLiteral("1e3"), QStringLiteral("单价最多支持 9 位小数")},
        // In range of the format but not of a price: said in its own words.
        {QStringLiteral("output"), QStringLiteral("1000000"), QStringLiteral("单价超出范围（0–999999.999999999 元）")},
        {QStringLiteral("output"), QStringLiteral("-1"), QStringLiteral("单价超出范围（0–999999.999999999 元）")},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.key.toStdString() + " = " + row.text.toStdString());
        const QString before = field(row.key)->text();
        field(row.key)->setText(row.text);
        EXPECT_EQ(saveAndFail(), row.error);
        // Put the good text back, or the next row could still fail on this field instead of its
        // own.
        field(row.key)->setText(before);
    }
    EXPECT_EQ(channel->count(QStringLiteral("POST"), kSettings), 0);

    // One letter is enough for a model ID, and a slash, dot or colon may stand inside it.
    for (const QString &model : {QStringLiteral("a"), QStringLiteral("deepseek-chat"), QStringLiteral("vendor/model:1.5")}) {
        field(QStringLiteral("model"))->setText(model);
        // Spaces around a limit are trimmed and it is sent as a number, here 16.
        field(QStringLiteral("maxOutputTokens"))->setText(QStringLiteral(" 16 "));
        EXPECT_EQ(saveAndFail(), QString()) << model.toStdString();
        // The save makes no request after its POST, so the last recorded call is the one to
        // inspect.
        ASSERT_TRUE(channel->calls.last().body);
        EXPECT_EQ(core::jsonText(*channel->calls.last().body, "model"), model);
        EXPECT_EQ(channel->calls.last().body->at("maxOutputTokens"), Json(16));
    }
}

TEST_F(OfficialAdminTest, TheSaveBodyKeepsItsOrderTypesAndKeyChoices)
{
    open();
    // Settings without tool settings show the defaults.
    const QStringList deepseek{field(QStringLiteral("deepseek:markupNumerator"))->text(),
                               field(QStringLiteral("deepseek:markupDenominator"))->text(),
                               field(QStringLiteral("deepseek:reservationAtoms"))->text(),
                               field(QStringLiteral("deepseek:input_uncached"))->text(),
                               field(QStringLiteral("deepseek:input_cached"))->text(),
                               field(QStringLiteral("deepseek:output"))->text()};
    // These defaults are not copies of the main rates: the tool price for cached input reads 0.044
    // while the input_cached rate in the settings is 0.50.
    EXPECT_EQ(deepseek, (QStringList{"11", "10", "1.00", "2.20", "0.044", "8.80"}));
    // The stored text is trimmed and divided by 1000000000 atoms per yuan: 8000000000 gives 8.00.
    EXPECT_EQ(field(QStringLiteral("output"))->text(), QStringLiteral("8.00"));

    field(QStringLiteral("input_uncached"))->setText(QStringLiteral(" 2.5 "));
    box("official-admin-replace-key")->click();
    // Unlike prices and limits, the key is not trimmed; the body below carries it with its outer
    // spaces.
    panel->newKey()->setText(QStringLiteral("  sk live  "));
    test_support::waitFor(panel->save());
    ASSERT_EQ(panel->runner().error(), QString());
    // Refers into the recorded calls, so it is checked before the next save adds another.
    const OfficialCall &sent = channel->calls.last();
    EXPECT_EQ(sent.account, QStringLiteral("acc-9"));
    // Compared as text, so member order and types count as well as values: prices, markups and the
    // reservation are strings, while the limits are numbers. The typed 2.5 becomes 2500000000 and
    // the reservation of 1.00 becomes 1000000000.
    EXPECT_EQ(core::jsonDump(*sent.body),
              R"({"revision":3,"enabled":true,"provider":"deepseek","published":true,"usageVerified":false,)"
              R"("boundVerified":true,"model":"deepseek-chat","paymentsEnabled":true,)"
              R"("rates":{"input_uncached":"2500000000","input_cached":"500000000","output":"8000000000"},)"
              R"("maxInputTokens":65536,"maxOutputTokens":8192,"perUserConcurrent":2,"requestsPerMinute":30,)"
              R"("deepseekApps":{"enabled":false,"markupNumerator":"11","markupDenominator":"10",)"
              R"("reservationAtoms":"1000000000","tokenRates":{"input_uncached":"2200000000",)"
              R"("input_cached":"44000000","output":"8800000000"}},"apiKey":"  sk live  "})");
    EXPECT_EQ(panel->newKey()->text(), QString());
    EXPECT_EQ(panel->runner().notice(), QStringLiteral("服务配置已保存，新请求采用新设置。"));

    // Ticked with nothing typed: the stored key stays; deleting sends "removeKey".
    box("official-admin-replace-key")->click();
    test_support::waitFor(panel->save());
    EXPECT_FALSE(channel->calls.last().body->contains("apiKey"));
    box("official-admin-delete-key")->click();
    test_support::waitFor(panel->save());
    // The default of false makes a missing removeKey fail the check as well.
    EXPECT_EQ(channel->calls.last().body->value("removeKey", false), true);
}

// Stored amounts outside the range for typed prices must survive a load and save when nobody
// touches them. 2000000000000000 atoms show as 2000000.00 yuan, above the limit of
// 999999.999999999, and -500000000 shows as -0.50; the save still returns both.
TEST_F(OfficialAdminTest, AmountsShownUnchangedSaveUnchangedWhateverTheirSize)
{
    Json stored = settings();
    stored["rates"] = {{"input_uncached", "2000000000000000"}, {"input_cached", -500000000}, {"output", "007"}};
    // markupDenominator and tokenRates are absent, and the save must still succeed. The numerator
    // is a number here but goes back as a string.
    stored["deepseekApps"] = {{"enabled", true}, {"markupNumerator", 3}, {"reservationAtoms", "1000000000000000"}};
    channel->reply(QStringLiteral("GET"), kSettings, stored);
    open();
    EXPECT_EQ(field(QStringLiteral("input_uncached"))->text(), QStringLiteral("2000000.00"));
    EXPECT_EQ(field(QStringLiteral("input_cached"))->text(), QStringLiteral("-0.50"));
    EXPECT_EQ(field(QStringLiteral("deepseek:markupNumerator"))->text(), QStringLiteral("3"));
    test_support::waitFor(panel->save());
    ASSERT_EQ(panel->runner().error(), QString());
    const Json &body = *channel->calls.last().body;
    // Only the notation may change: 007 becomes 7, and the number -500000000 becomes a string.
    EXPECT_EQ(body["rates"], Json({{"input_uncached", "2000000000000000"}, {"input_cached", "-500000000"}, {"output", "7"}}));
    EXPECT_EQ(body["deepseekApps"]["reservationAtoms"], Json("1000000000000000"));
    EXPECT_EQ(body["deepseekApps"]["enabled"], Json(true));
    EXPECT_EQ(body["deepseekApps"]["markupNumerator"], Json("3"));
}

TEST_F(OfficialAdminTest, KeyBoxesSimulationAndProviderChoice)
{
    open();
    QCheckBox *replace = box("official-admin-replace-key");
    QCheckBox *remove = box("official-admin-delete-key");
    replace->click();
    EXPECT_TRUE(panel->newKey()->isVisible());
    panel->newKey()->setText(QStringLiteral("secret"));
    // Deleting and replacing the key exclude each other: ticking delete unticks and disables
    // replace, then hides and empties the key field. Unticking it only has to make replace
    // available again.
    remove->click();
    EXPECT_FALSE(replace->isChecked());
    EXPECT_FALSE(replace->isEnabled());
    EXPECT_FALSE(panel->newKey()->isVisible());
    EXPECT_EQ(panel->newKey()->text(), QString());
    remove->click();
    EXPECT_TRUE(replace->isEnabled());

    replace->click();
    panel->newKey()->setText(QStringLiteral("secret"));
    auto *provider = panel->findChild<QComboBox *>(QStringLiteral("official-admin-provider"));
    EXPECT_EQ(provider->itemText(0), QStringLiteral("DeepSeek · 已保存密钥"));
    EXPECT_EQ(provider->itemText(1), QStringLiteral("Vendor · 未配置密钥"));
    EXPECT_EQ(provider->currentIndex(), 0);
    // Emitting activated stands for a choice by the user and does not itself move the combo box,
    // so currentIndex() reads 1 below only because the panel moves it.
    provider->activated(1);
    EXPECT_EQ(panel->edited()["provider"], Json("vendor"));
    // The model and the typed key are dropped with the old provider, so neither is carried over to
    // the new one.
    EXPECT_EQ(field(QStringLiteral("model"))->text(), QString());
    EXPECT_EQ(panel->newKey()->text(), QString());
    EXPECT_FALSE(replace->isChecked());
    EXPECT_EQ(provider->currentIndex(), 1);

    // A fresh load discards the unsaved provider choice and returns to index 0; while the service
    // is simulated, the key cannot be replaced.
    Json simulated = settings();
    simulated["simulation"] = true;
    channel->reply(QStringLiteral("GET"), kSettings, simulated);
    test_support::waitFor(panel->load());
    EXPECT_FALSE(replace->isEnabled());
    EXPECT_EQ(provider->currentIndex(), 0);
}

TEST_F(OfficialAdminTest, ReconcileChoosesItsActionChecksTheProofAndKeepsIt)
{
    // The third item is not an object. It is left out rather than failing the load, which leaves
    // two records.
    channel->reply(QStringLiteral("GET"), kPending,
                   Json{{"items", Json::array({pendingRecord("r-observed", nullptr, Json{{"output", 5}}),
                                               pendingRecord("r-none", nullptr, nullptr), "not a record"})}});
    open();
    ASSERT_EQ(panel->pending().size(), 2u);
    QStringList actions;
    for (QPushButton *act : panel->findChildren<QPushButton *>(QStringLiteral("official-admin-reconcile")))
        actions << act->text();
    // An observed usage is enough to settle even without a final one; with neither, the panel asks
    // for proof that nothing was consumed.
    EXPECT_EQ(actions, (QStringList{"按凭据结算", "凭未消费证明释放"}));

    // Seven characters, an inner space and an empty text are each refused before a request is
    // made.
    for (const QString &proof : {QStringLiteral("1234567"), QStringLiteral("abcd efgh"), QString()}) {
        panel->proof(QStringLiteral("r-none"))->setText(proof);
        test_support::waitFor(panel->reconcile(panel->pending()[1]));
        EXPECT_EQ(panel->runner().error(), QStringLiteral("请填写可追溯的供应商核对凭据编号")) << proof.toStdString();
    }
    EXPECT_EQ(channel->count(QStringLiteral("POST"), kReconcile), 0);

    panel->proof(QStringLiteral("r-observed"))->setText(QStringLiteral("  INV-2026/10:7  "));
    // Typed into the other record, so the reloads caused by reconciling r-observed would show if
    // they wiped it.
    panel->proof(QStringLiteral("r-none"))->setText(QStringLiteral("kept-proof-1"));
    struct Case
    {
        Json status;
        QString notice;
    };
    const QList<Case> notices{{"settled", QStringLiteral("核对完成，最终用量已结算。")},
                              {"released", QStringLiteral("冻结已释放，核对凭据已留档。")},
                              {nullptr, QStringLiteral("核对证据已记录，冻结仍保留。")}};
    // The scripted pending list still holds r-observed after each reload, so the same record can
    // be reconciled again with the next status.
    for (const Case &row : notices) {
        channel->reply(QStringLiteral("POST"), kReconcile, Json{{"status", row.status}});
        const int usageBefore = usageCalls;
        test_support::waitFor(panel->reconcile(panel->pending()[0]));
        EXPECT_EQ(panel->runner().notice(), row.notice);
        EXPECT_EQ(usageCalls, usageBefore + 1);
    }
    // Reconciling reloads the pending list after its POST, so the POST is second to last. The
    // proof is sent without its outer spaces.
    EXPECT_EQ(core::jsonDump(*channel->calls.at(channel->calls.size() - 2).body),
              R"({"request_id":"r-observed","action":"settle","proof_ref":"INV-2026/10:7"})");
    EXPECT_EQ(channel->calls.last().path, kPending);

    test_support::waitFor(panel->reconcile(panel->pending()[1]));
    EXPECT_EQ(channel->calls.at(channel->calls.size() - 2).body->at("action"), Json("release"));
    // What was typed survives the reloads.
    test_support::waitFor(panel->load());
    EXPECT_EQ(panel->proof(QStringLiteral("r-none"))->text(), QStringLiteral("kept-proof-1"));
}

TEST_F(OfficialAdminTest, OneActionAtATimeAndOnlyWhileItIsCurrent)
{
    // Expanding while another action runs loads nothing; the next expansion does.
    usageHeld = true;
    // The task runs at once up to its first suspension, so the runner is already busy when the
    // tile is expanded.
    QCoro::Task<void> usage = panel->refreshUsage();
    panel->tile()->setExpanded(true);
    EXPECT_TRUE(panel->runner().isBusy());
    usageHeld = false;
    test_support::waitFor(std::move(usage));
    EXPECT_EQ(channel->calls.size(), 0);
    panel->tile()->setExpanded(false);
    panel->tile()->setExpanded(true);
    ASSERT_TRUE(idle());
    EXPECT_EQ(channel->count(QStringLiteral("GET"), kSettings), 1);

    // A second action while busy is dropped; every control but the products link is disabled.
    channel->hold(true);
    // The held answer keeps the first save in flight, so the second one meets a busy runner.
    QCoro::Task<void> first = panel->save();
    QCoro::Task<void> second = panel->save();
    for (QPushButton *control : panel->findChildren<QPushButton *>())
        EXPECT_EQ(control->isEnabled(), control->objectName() == u"official-admin-products") << control->text().toStdString();
    EXPECT_FALSE(field(QStringLiteral("model"))->isEnabled());
    channel->hold(false);
    test_support::waitFor(std::move(first));
    test_support::waitFor(std::move(second));
    EXPECT_EQ(channel->count(QStringLiteral("POST"), kSettings), 1);

    // onUsage is awaited: busy until it ends, and its failure shows.
    usageHeld = true;
    usageFails = true;
    QCoro::Task<void> saving = panel->save();
    // The third call is this save's: refreshUsage() made the first and the first save the second,
    // while the dropped save made none.
    EXPECT_TRUE(QTest::qWaitFor([&] { return usageCalls == 3; }, 5000));
    EXPECT_TRUE(panel->runner().isBusy());
    usageHeld = false;
    test_support::waitFor(std::move(saving));
    // The POST itself succeeded; this error comes from the usage callback alone.
    EXPECT_EQ(panel->runner().error(), QStringLiteral("用量刷新失败"));

    button(QStringLiteral("管理充值商品"))->click();
    EXPECT_EQ(navigated, QStringList{"/terminal?panel=payments"});
}

TEST_F(OfficialAdminTest, AFailureKeepsTheStateAndALateAnswerChangesNothing)
{
    open();
    field(QStringLiteral("model"))->setText(QStringLiteral("edited-model"));
    box("official-admin-replace-key")->click();
    panel->newKey()->setText(QStringLiteral("sk-typed"));
    // The refusal repeats the typed key, and the panel masks it before showing the error. The key
    // field is emptied even though the save failed, while the other edits stay.
    channel->refuse(QStringLiteral("POST"), kSettings, QStringLiteral("配置已被他人修改 sk-typed"));
    EXPECT_EQ(saveAndFail(), QStringLiteral("配置已被他人修改 [redacted]"));
    EXPECT_EQ(field(QStringLiteral("model"))->text(), QStringLiteral("edited-model"));
    EXPECT_EQ(panel->newKey()->text(), QString());

    // A refused amount fails the whole load: settings, copy and texts stay.
    Json broken = settings();
    broken["model"] = "other-model";
    // 1.5 atoms is not a whole number. The changed model in the same reply must not get through
    // either, so the amounts have to be checked before any of the reply is applied.
    broken["rates"]["output"] = 1.5;
    channel->reply(QStringLiteral("GET"), kSettings, broken);
    test_support::waitFor(panel->load());
    EXPECT_EQ(panel->runner().error(), QStringLiteral("金额数据无效，请刷新重试"));
    EXPECT_EQ(field(QStringLiteral("model"))->text(), QStringLiteral("edited-model"));
    EXPECT_EQ(panel->settings()["model"], Json("deepseek-chat"));

    // items has to be an array. The settings reply is valid again, so the failure comes from the
    // pending list.
    channel->reply(QStringLiteral("GET"), kPending, Json{{"items", "none"}});
    channel->reply(QStringLiteral("GET"), kSettings, settings());
    test_support::waitFor(panel->load());
    EXPECT_EQ(panel->runner().error(), QStringLiteral("配置操作失败，请刷新后重试"));

    channel->hold(true);
    // The POST is in flight when the panel is deleted. The coroutine must still run to its end
    // without using the panel.
    QCoro::Task<void> late = panel->save();
    delete panel;
    panel = nullptr;
    channel->hold(false);
    test_support::waitFor(std::move(late));
    // Neither the refused save nor the loads reach the usage callback, so a count here could only
    // come from the late answer.
    EXPECT_EQ(usageCalls, 0);
}

} // namespace
} // namespace payments_test
