/*
 * Runs the payments page in a shown host window against a fake site and checks the texts, buttons
 * and requests that come out. A test first chooses the session with startRoom, then sets its
 * replies, then calls openPage, which returns once the first loads have ended. The fixture keeps
 * the context, the host and one page at a time. Widgets are found by object name or caption, and a
 * rebuilt page has to be searched again because earlier widget pointers may be dead.
 */
#include "core/app_context.h"
#include "core/appearance/site_palette.h"
#include "core/appearance/site_theme.h"
#include "payments/admin_action_runner.h"
#include "payments/official_service_admin.h"
#include "payments/payments_page.h"
#include "providers/deepseek_views/collapsible_section.h"
#include "payments_center_fixture.h"
#include "plain_look.h"

#include "site_shell/native_site_shell.h"

#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace payments_test {
namespace {

// The constructor prepares the window and context but no page, since the page starts loading when
// it is opened and the session and replies have to be in place by then.
class PaymentsPageTest : public CentreTest
{
protected:
    PaymentsPageTest()
    {
        core::AppContext::install(&host, &context);
        // The context is filled in here because openPage later builds the page from it.
        context.lifecycle = &lifecycle;
        context.services.urlLauncher = opener;
        host.resize(1280, 820);
        hostLayout->setContentsMargins(0, 0, 0, 0);
    }
    ~PaymentsPageTest() override
    {
        // Deleted by hand so the page goes while the context, the clock and the room it was given
        // still exist. Qt removes it from its parent, so the host does not delete it again. The
        // pointer may be null here.
        delete page;
        core::AppContext::install(&host, nullptr);
    }

    // Builds the page with an optional current order and waits up to five seconds until neither
    // load nor an action is running. A timeout is recorded as a failure but the page is still
    // returned, as a fatal assertion cannot be used in a function that returns a value.
    payments::PaymentsPage &openPage(std::optional<QString> order = {})
    {
        payments::PaymentsPageConfig config;
        config.order = std::move(order);
        config.clock = &clock;
        // A fixed zone keeps the expected times independent of the machine: 06:03:07 UTC reads
        // 14:03:07 here.
        config.zone = QTimeZone("Asia/Shanghai");
        page = new payments::PaymentsPage(context, room.controller->session(), std::move(config), &host);
        hostLayout->addWidget(page);
        host.show();
        const payments::PaymentsCenter &state = page->centre();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return !state.loading() && !state.officialLoading() && !state.isBusy(); }, 5000));
        return *page;
    }

    // Collects label texts from the whole widget tree, hidden labels included, so a match proves
    // that the label exists and not that it can be seen. The list is a snapshot and goes stale
    // when the page rebuilds.
    QStringList texts() const
    {
        QStringList shown;
        for (const QLabel *label : page->findChildren<QLabel *>())
            shown << label->text();
        return shown;
    }
    // Captions of disabled buttons are collected too, so tests that care whether a button can be
    // pressed ask for isEnabled as well.
    QStringList buttons() const
    {
        QStringList shown;
        for (const QPushButton *button : page->findChildren<QPushButton *>())
            shown << button->text();
        return shown;
    }

    // Saves the window as a picture when ORVESSA_PAYMENTS_SHOTS names a folder.
    void shoot(const QString &name, int width)
    {
        // With the variable unset or empty nothing is drawn, resized or waited for.
        const QString folder = qEnvironmentVariable("ORVESSA_PAYMENTS_SHOTS");
        if (folder.isEmpty())
            return;
        for (const bool dark : {false, true}) {
            // The host's palette first: the theme's change event makes every widget read it.
            core::applySitePalette(&host, core::SitePalette(core::SiteSeason::Spring, dark));
            core::applySiteTheme(core::siteTheme(dark, core::SiteSeason::Spring));
            host.resize(width, 820);
            // Lets the new width and theme settle before the size hint is read, because wrapped
            // text changes the height.
            QTest::qWait(200);
            // The window grows to the content plus 200 pixels but stays at least 820 high: content
            // of 1000 gives 1200, content of 400 gives 820.
            const QSize full(width, std::max(820, page->shell()->child()->sizeHint().height() + 200));
            host.resize(full);
            QTest::qWait(200);
            EXPECT_TRUE(host.grab().save(QDir(folder).filePath(name + (dark ? QStringLiteral("-dark.png")
                                                                             : QStringLiteral("-light.png")))));
        }
        // The loop ends on the dark look, so the light one is put back for assertions that follow
        // a shot. The window keeps its last size.
        core::applySitePalette(&host, core::SitePalette(core::SiteSeason::Spring, false));
        core::applySiteTheme(core::siteTheme(false, core::SiteSeason::Spring));
    }

    // Declared first among these members, so it is destroyed after the host window and the
    // context.
    test_support::PlainLookAfterwards plainLook;
    core::AppContext context;
    std::shared_ptr<test_support::RecordingUrlLauncher> opener = std::make_shared<test_support::RecordingUrlLauncher>();
    QWidget host;
    // Owned by the host, which has to be declared above it because the layout is constructed on
    // it.
    QVBoxLayout *hostLayout = new QVBoxLayout(&host);
    // Null until openPage runs. A test that opens a second page deletes the first and resets this
    // pointer, or the destructor would delete a dead page.
    payments::PaymentsPage *page = nullptr;
};

// Checks that the shop is absent as well as that the prompt is present, since the prompt alone
// would not prove that a guest cannot start a payment.
TEST_F(PaymentsPageTest, AVisitorSeesOnlyTheSignInPrompt)
{
    startRoom(Session::Guest);
    openPage();
    EXPECT_TRUE(texts().contains(QStringLiteral("充值、余额和用量均关联到你的汐珀空间账号。")));
    EXPECT_TRUE(buttons().contains(QStringLiteral("登录汐珀空间")));
    EXPECT_FALSE(buttons().contains(QStringLiteral("使用支付宝支付")));
    shoot(QStringLiteral("payments-sign-in-1280"), 1280);
}

// Opens the page with an order and checks one text or button from each section, then reloads it
// through its own button.
TEST_F(PaymentsPageTest, TheSignedInCentreShowsWalletOrderProductsOrdersModelsAndUsage)
{
    startRoom(Session::Verified);
    // Amounts are in atoms, a thousand million to the yuan, so this job's 50000000 appears below
    // as ¥0.05.
    room.site.http().respondOnly("GET", "/api/tts/official/jobs",
                                 FakeSite::ok(Json::array({{{"chargedAtoms", 50000000}, {"state", "ready"},
                                                            {"createdAt", 1'791'180'187'000}}})));
    // The three amounts cover three JSON forms: a string of digits gives ¥12.50, a whole number
    // gives ¥13.00, and the fractional 1.5 is no valid atom count and shows as a dash.
    room.site.http().respondOnly("GET", "/api/payments/wallet",
                                 FakeSite::ok(Json{{"available_atoms", "12500000000"}, {"balance_atoms", 13000000000},
                                                   {"held_atoms", 1.5}, {"unlimited", false}}));
    openPage(kOrderId);
    const QStringList shown = texts();
    for (const char *line : {"¥12.50", "账面余额  ¥13.00", "待结算冻结  ¥—", "月光充值 · ¥10.00",
                             "付款后会自动核对结果。返回应用后若未更新，请手动核对。", "十元", "支付成功后充值 ¥10.00 到网站余额。",
                             "已支付 · 2026-10-05 14:03:07", "1 / 2", "deep-1", "输出  ¥8.00", "输入 10 · 缓存 2 · 输出 5",
                             "¥0.0015", "已结算消费  ¥0.0015", "绮沙罗语音 · ¥0.05"}) {
        // The streamed line names the text that was not found, as the loop shares one assertion.
        EXPECT_TRUE(shown.contains(QString::fromUtf8(line))) << line;
    }
    for (const char *button : {"前往支付宝付款", "核对支付结果", "使用支付宝支付", "查看并核对", "下一页", "加载更多记录"})
        EXPECT_TRUE(buttons().contains(QString::fromUtf8(button))) << button;
    EXPECT_EQ(page->findChild<QLineEdit *>(QStringLiteral("payments-month"))->text(), QStringLiteral("2026-09"));
    // A real click: the page rebuilds itself while the button's click is still being handled.
    const qsizetype walletReads = sent("GET", "/api/payments/wallet");
    QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("payments-reload")), Qt::LeftButton);
    // Waits for the extra wallet read as well as for the idle state, because the centre would also
    // be idle if the click had started nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent("GET", "/api/payments/wallet") == walletReads + 1 && !page->centre().isBusy(); }, 5000));
    // Searched again because the button that was clicked may have been replaced by the rebuild.
    EXPECT_NE(page->findChild<QPushButton *>(QStringLiteral("payments-reload")), nullptr);
    shoot(QStringLiteral("payments-1280"), 1280);
    shoot(QStringLiteral("payments-600"), 600);
}

// Each row gives an order and a catalogue state with the controls expected for them. Paying is
// offered only in the first row; the next three each change one thing, the channel, the expiry or
// the catalogue, and lose it. Checking stays available in each row except the paid one.
TEST_F(PaymentsPageTest, TheCurrentOrderOffersPayAndCheckByItsStateAndTheCatalogue)
{
    const QString legacy = QStringLiteral("这是旧版 App 支付订单，请先核对支付结果。确认未付款后，可重新选择商品使用网页收银台。");
    const struct
    {
        const char *name;
        Json order;
        bool catalogueOpen;
        const char *title;
        bool pay;
        bool check;
        // Tied to a pending app order: the closed app order in the last row shows no such notice.
        bool legacyNotice;
    } cases[] = {
        {"pending", order("pending"), true, "待支付", true, true, false},
        {"app pending", order("pending", "app"), true, "待支付", false, true, true},
        {"expired pending", order("pending", "web", true), true, "已到期，待确认", false, true, false},
        {"closed catalogue", order("pending"), false, "待支付", false, true, false},
        {"paid", order("paid"), true, "已支付", false, false, false},
        {"closed", order("closed", "app"), true, "已关闭", false, true, false},
    };
    startRoom(Session::Verified);
    for (const auto &c : cases) {
        // Adds the row's name to failure messages, since the rows run through the same assertions.
        SCOPED_TRACE(c.name);
        Json catalog{{"enabled", c.catalogueOpen},
                     {"products", Json::array({{{"id", 7}, {"title", "十元"}, {"price", "10.00"}}})}};
        room.site.http().respondOnly("GET", "/api/payments/catalog", FakeSite::ok(catalog));
        // The row's order reaches the page through the refresh reply, so it has to be set before
        // the page opens.
        room.site.http().respondOnly("POST", kOrderPath + "/refresh", FakeSite::ok(c.order));
        openPage(kOrderId);
        const QStringList shown = texts();
        EXPECT_TRUE(shown.contains(QString::fromUtf8(c.title)));
        EXPECT_EQ(buttons().contains(QStringLiteral("前往支付宝付款")), c.pay);
        EXPECT_EQ(buttons().contains(QStringLiteral("核对支付结果")), c.check);
        EXPECT_EQ(shown.contains(legacy), c.legacyNotice);
        EXPECT_EQ(shown.contains(QStringLiteral("在线收款暂未开放，已有订单仍可查看。")), !c.catalogueOpen);
        // A closed catalogue still lists its product, with the buy button present but disabled.
        EXPECT_EQ(page->findChild<QPushButton *>(QStringLiteral("payments-buy"))->isEnabled(), c.catalogueOpen);
        // Each row needs a newly loaded page. The null keeps the fixture from deleting this one
        // twice if a later step fails.
        delete page;
        page = nullptr;
    }
}

TEST_F(PaymentsPageTest, ThePageErrorTakesTheErrorColourOfTheThemeShown)
{
    startRoom(Session::Verified);
    room.site.http().respondOnly("GET", "/api/payments/catalog", FakeSite::failure(503, QStringLiteral("维护中")));
    openPage();
    // Reads the label anew on each call. Without an error label it gives an invalid colour, which
    // equals neither theme colour, so the comparison fails instead of crashing.
    const auto errorColour = [&] {
        const QLabel *error = page->findChild<QLabel *>(QStringLiteral("payment-error"));
        return error ? error->palette().color(QPalette::WindowText) : QColor();
    };
    const QColor light = core::siteTheme(core::SitePalette(core::SiteSeason::Spring, false)).colorScheme.error;
    const QColor dark = core::siteTheme(core::SitePalette(core::SiteSeason::Spring, true)).colorScheme.error;
    // With equal colours the check after the switch would pass even if the label had kept its old
    // one.
    ASSERT_NE(light, dark);
    EXPECT_EQ(errorColour(), light);
    // A theme switch reaches the line already shown, without a rebuild of the page.
    core::applySitePalette(&host, core::SitePalette(core::SiteSeason::Spring, true));
    core::applySiteTheme(core::siteTheme(true, core::SiteSeason::Spring));
    // Compared without a wait, so the label has to take the colour while the theme is being
    // applied.
    EXPECT_EQ(errorColour(), dark);
    shoot(QStringLiteral("payments-error-600"), 600);
}

// Follows one panel through a reload that changes nothing and then through one whose dashboard
// flag turns false. The first dashboard argument stays the same, so the flag alone removes the
// panel.
TEST_F(PaymentsPageTest, TheOperatorPanelOutlivesAnOfficialLoadOfTheSameAccountOnly)
{
    startRoom(Session::Verified);
    room.site.http().respondOnly("GET", "/official-api/api/dashboard", officialJson(dashboard("42", true)));
    openPage();
    QWidget *panel = page->findChild<QWidget *>(QStringLiteral("payments-operator-panel"));
    ASSERT_NE(panel, nullptr);
    // Becomes null when the widget is destroyed, which a plain pointer could not show.
    QPointer<QWidget> kept = panel;
    // The delay keeps the reload in flight, so the check right after its start sees the panel
    // during the load and the next one sees it afterwards.
    room.site.http().respondOnly("GET", "/official-api/api/dashboard", officialJson(dashboard("42", true)).headDelay(200));
    QCoro::Task<void> reload = page->centre().reloadOfficial();
    EXPECT_TRUE(kept);
    test_support::waitFor(std::move(reload));
    EXPECT_TRUE(kept);

    room.site.http().respondOnly("GET", "/official-api/api/dashboard", officialJson(dashboard("42", false)));
    test_support::waitFor(page->centre().reloadOfficial());
    // Runs the event loop so that a deletion that was only queued is carried out before the check.
    QTest::qWait(50);
    EXPECT_FALSE(kept);
    EXPECT_EQ(page->findChild<QWidget *>(QStringLiteral("payments-operator-panel")), nullptr);
}

// Walks the editor from collapsed to loaded to saved, then changes the official account under it.
// The reload caused by the save has to keep the editor object, while the account change has to
// replace it.
TEST_F(PaymentsPageTest, TheOperatorEditorTalksToTheOfficialServiceAndKeepsItsNoticeAcrossTheReload)
{
    startRoom(Session::Verified);
    FakeSite &site = room.site;
    site.http().respondOnly("GET", "/official-api/api/dashboard", officialJson(dashboard("42", true)));
    const Json settings{{"revision", 1}, {"provider", "deepseek"},
                        {"providers", Json::array({{{"id", "deepseek"}, {"name", "DeepSeek"}, {"hasKey", true}}})},
                        {"model", "deepseek-chat"}, {"maxInputTokens", 65536}, {"maxOutputTokens", 8192},
                        {"perUserConcurrent", 2}, {"requestsPerMinute", 30},
                        {"rates", {{"input_uncached", 1}, {"input_cached", 1}, {"output", 1}}}};
    site.respond("GET", "/official-api/api/admin/settings", officialJson(settings));
    site.respond("POST", "/official-api/api/admin/settings", officialJson(settings));
    const Json pending{{"request_id", "r1"}, {"model", "deepseek-chat"}, {"state", "needs_review"},
                       {"hold_atoms", 1000000000}, {"observed_usage", {{"output", 12}}}};
    // Unlike the first item, this one gives its hold as a string, 250000000 atoms or ¥0.25, and
    // has an error code in place of observed usage.
    const Json pendingTwo{{"request_id", "r2"}, {"model", "deepseek-chat"}, {"state", "reserved"},
                          {"hold_atoms", "250000000"}, {"error_code", "upstream_timeout"}};
    site.respond("GET", "/official-api/api/admin/reconciliation",
                 officialJson(Json{{"items", Json::array({pending, pendingTwo})}}));
    openPage();
    auto *editor = page->findChild<payments::OfficialServiceAdmin *>(QStringLiteral("payments-operator-panel"));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->account(), QStringLiteral("acc-9"));
    EXPECT_FALSE(editor->tile()->isExpanded());
    // Settings are read on expansion, so an operator who leaves the panel collapsed causes no
    // admin request.
    EXPECT_EQ(sent("GET", "/official-api/api/admin/settings"), 0);

    editor->tile()->setExpanded(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->settings().empty() && !editor->runner().isBusy(); }, 5000));
    // Counted after the editor has loaded, so the single extra read expected below belongs to the
    // save.
    const qsizetype dashboards = sent("GET", "/official-api/api/dashboard");
    shoot(QStringLiteral("payments-operator-editor-1280"), 1280);
    shoot(QStringLiteral("payments-operator-editor-600"), 600);
    test_support::waitFor(editor->save());
    EXPECT_EQ(editor->runner().error(), QString());
    const QList<test_support::RecordedRequest> saves = site.requests("/official-api/api/admin/settings");
    ASSERT_FALSE(saves.isEmpty());
    EXPECT_EQ(saves.last().method, "POST");
    // The save names the account the editor was built for, the same acc-9 that account() returned
    // above.
    EXPECT_EQ(saves.last().header("X-Official-Expected-Account"), "acc-9");
    // The centre read its dashboard again, and the same editor still shows its notice.
    EXPECT_EQ(sent("GET", "/official-api/api/dashboard"), dashboards + 1);
    EXPECT_EQ(page->findChild<payments::OfficialServiceAdmin *>(QStringLiteral("payments-operator-panel")), editor);
    EXPECT_EQ(editor->runner().notice(), QStringLiteral("服务配置已保存，新请求采用新设置。"));

    // Another official account gets a fresh, collapsed editor.
    Json other = dashboard("42", true);
    // Only the account id differs, which shows that the editor's identity hangs on it.
    other["me"]["account_id"] = "acc-10";
    site.http().respondOnly("GET", "/official-api/api/dashboard", officialJson(other));
    test_support::waitFor(page->centre().reloadOfficial());
    QTest::qWait(20);
    auto *fresh = page->findChild<payments::OfficialServiceAdmin *>(QStringLiteral("payments-operator-panel"));
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->account(), QStringLiteral("acc-10"));
    EXPECT_FALSE(fresh->tile()->isExpanded());
    // Settings read for the former account must not appear under the new one.
    EXPECT_TRUE(fresh->settings().empty());
}

// The request detail occupies the centre while it is open, so signing out has to close the dialog
// and free the centre as well.
TEST_F(PaymentsPageTest, AnAccountSwitchClosesTheRequestDetail)
{
    startRoom(Session::Verified);
    openPage();
    room.site.respond("GET", "/official-api/api/requests/req-1", officialJson(Json{{"model", "deep-1"}}));
    QWidget *record = page->findChild<QWidget *>(QStringLiteral("payments-usage-record"));
    ASSERT_NE(record, nullptr);
    QTest::mouseClick(record, Qt::LeftButton, {}, QPoint(20, 10));
    // Searched from the host, because the dialog need not be a child of the page.
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.findChild<QDialog *>(QStringLiteral("payments-request-detail")); }, 5000));
    EXPECT_EQ(page->centre().busy(), QStringLiteral("request"));
    // The reply has only a model, so state, cost and usage show their fallback texts.
    EXPECT_EQ(host.findChild<QLabel *>(QStringLiteral("payments-request-lines"))->text(),
              QStringLiteral("请求编号：req-1\n模型：deep-1\n状态：待核对\n费用：尚未结算\n用量：待核对"));
    test_support::waitFor(room.controller->logout());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !host.findChild<QDialog *>(QStringLiteral("payments-request-detail")); }, 5000));
    EXPECT_FALSE(page->centre().isBusy());
}

} // namespace
} // namespace payments_test
