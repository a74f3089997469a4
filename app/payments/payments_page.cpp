/*
 * Shows the payment centre and passes clicks on to PaymentsCenter, which holds the state. Each
 * changed() signal calls render(), which empties the top, account and official parts and builds
 * them again from the centre's getters. Three things are kept across rebuilds: the month field,
 * the speech history and the operator panel, which updateOperatorSlot() replaces only when it
 * must. The request detail is a modal layer over the window, and the centre's action waits in
 * showDetail() until it closes. Buttons are disabled while the centre is busy, as it would ignore
 * the click.
 */
#include "payments/payments_page.h"

#include "core/app_context.h"
#include "core/appearance/site_card.h"
#include "core/session.h"
#include "payments/official_request_channel.h"
#include "payments/official_service.h"
#include "payments/official_service_admin.h"
#include "payments/official_tts_history.h"
#include "payments/payment_records.h"
#include "providers/deepseek_views/deepseek_tariff.h"
#include "site_shell/clear_layout.h"
#include "site_shell/frame/native_site_section.h"
#include "site_shell/native_site_shell.h"
#include "site_shell/site_buttons.h"
#include "site_shell/site_label.h"
#include "site_shell/site_labels.h"
#include "site_shell/site_modal_layer.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace payments {
namespace {

using core::Json;
using site_shell::SiteLabel;

// Used for order ids, so they can be copied. The label has no parent until a layout takes it.
QLabel *selectable(const QString &content)
{
    auto *label = new QLabel(content);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QProgressBar *thinProgress()
{
    auto *bar = new QProgressBar;
    // A range from 0 to 0 makes Qt show a moving bar without a percentage, as the length of a load
    // is not known.
    bar->setRange(0, 0);
    bar->setMaximumHeight(2);
    bar->setTextVisible(false);
    return bar;
}

// A label, two blanks, "¥" and the amount ("—" when it is not one).
SiteLabel *amountLine(const QString &label, const Json &atoms)
{
    return site_shell::wrappedLabel(label + QStringLiteral("  ¥") + shownAtoms(atoms), SiteLabel::Tone::Muted);
}

// Makes a widget with a vertical layout and hands the layout back through the reference, so that
// callers can pass an uninitialised pointer. The widget has no parent; it must be given to a
// section or card, or it leaks.
QWidget *column(QVBoxLayout *&layout, int spacing = 10)
{
    auto *widget = new QWidget;
    layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return widget;
}

QWidget *section(const QString &title, QWidget *child)
{
    return new site_shell::NativeSiteSection(title, QString(), child);
}

QWidget *subCard(QWidget *child)
{
    return new core::SiteCard(child, 16);
}

bool flag(const Json &object, std::string_view key)
{
    const Json &value = core::jsonMember(object, key);
    return core::isTrue(value);
}

// A usage record's card, opened by a click anywhere on it.
class TappableCard final : public core::SiteCard
{
public:
    TappableCard(QWidget *child, std::function<void()> onTap) : core::SiteCard(child, 16), m_onTap(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // Counts as a tap only if the release falls inside the card, so pressing and dragging off
    // cancels it. A disabled card, as during a running action, ignores it.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        core::SiteCard::mouseReleaseEvent(event);
        // After the event: the tap rebuilds the list this card is part of.
        if (isEnabled() && rect().contains(event->position().toPoint()))
            QTimer::singleShot(0, qApp, m_onTap);
    }

private:
    // Runs with qApp as its context, so it fires even if the card was deleted meanwhile. It must
    // therefore guard what it captures, as renderOfficial() does with a QPointer.
    std::function<void()> m_onTap;
};

} // namespace

// Builds the parts that stay, connects the centre, renders once and only then starts it. The order
// matters: start() announces at once, and render() needs the part layouts, the month field and the
// shell to be there.
PaymentsPage::PaymentsPage(core::AppContext &context, core::Session &controller, PaymentsPageConfig config,
                           QWidget *parent)
    : QWidget(parent), m_context(context), m_controller(controller), m_config(std::move(config))
{
    PaymentsCenterOptions options;
    options.order = m_config.order;
    // The launcher and the lifecycle are passed as plain pointers that the centre does not own, so
    // both must outlive the page.
    options.launcher = context.services.urlLauncher.get();
    options.lifecycle = context.lifecycle;
    // Without a route test in the context the page counts as topmost, so polling still works
    // there.
    options.isCurrentRoute = [this] { return !m_context.isTopRoute || m_context.isTopRoute(this); };
    options.clock = m_config.clock;
    options.zone = m_config.zone;
    // A child of the page. The button connections below name it as their context, so they end with
    // it.
    m_centre = new PaymentsCenter(controller, std::move(options), this);
    // The centre has no widgets of its own; this callback lets a request step show its lines and
    // wait for the reader.
    m_centre->setShowDetail([this](QStringList lines) { return showDetail(std::move(lines)); });

    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_top = new QWidget;
    m_account = new QWidget;
    // Made once and only shown or hidden by render(), so its own state is not lost when the centre
    // changes.
    m_speech = new OfficialTtsHistory(controller, m_config.zone);
    m_official = new QWidget;
    m_operatorSlot = new QWidget;
    m_operatorSlot->setObjectName(QStringLiteral("payments-operator-slot"));
    // Gives the four parts the vertical layouts that render() and updateOperatorSlot() later empty
    // and fill. Their type matters, as render() casts two of them back to QVBoxLayout.
    for (QWidget *part : {m_top, m_account, m_official, m_operatorSlot}) {
        auto *partLayout = new QVBoxLayout(part);
        partLayout->setContentsMargins(0, 0, 0, 0);
        partLayout->setSpacing(0);
    }
    layout->addWidget(m_top);
    layout->addWidget(m_account);
    layout->addWidget(m_speech);
    layout->addWidget(m_official);
    layout->addWidget(m_operatorSlot);

    m_month = new QLineEdit(m_centre->month());
    m_month->setObjectName(QStringLiteral("payments-month"));
    m_month->setPlaceholderText(QStringLiteral("UTC 账单月份（YYYY-MM）"));
    m_month->setInputMethodHints(Qt::ImhDate);
    // textEdited comes from typing only, not from setText(), so render() can write the field
    // without sending the value back to the centre.
    connect(m_month, &QLineEdit::textEdited, m_centre, &PaymentsCenter::setMonth);

    site_shell::NativeSiteShellConfig frame;
    frame.title = QStringLiteral("支付中心");
    frame.onNavigate = m_config.onNavigate;
    // The shell holds this callback, so it takes a QPointer instead of this. While an action runs,
    // fullLoad() returns without loading.
    frame.onRefresh = [centre = QPointer<PaymentsCenter>(m_centre)]() -> QCoro::Task<void> {
        if (centre)
            co_await centre->fullLoad(false);
    };
    frame.maxWidth = 1280;
    frame.routeName = QStringLiteral("/payments");
    m_shell = new site_shell::NativeSiteShell(context, std::move(frame), body, this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_shell);

    connect(m_centre, &PaymentsCenter::changed, this, &PaymentsPage::render);
    // Comes before changed() when the identity changes. The operator slot is not emptied by
    // render(), so the old account's panel has to go here; clearing the account as well lets
    // updateOperatorSlot() build a new one.
    connect(m_centre, &PaymentsCenter::identityReset, this, [this] {
        closeDetail();
        site_shell::clearLayout(m_operatorSlot->layout());
        m_operatorAccount.clear();
    });
    render();
    m_centre->start();
}

PaymentsPage::~PaymentsPage()
{
    // The detail layer is made for window(), not for this page, so it would stay open after the
    // page has gone.
    closeDetail();
    // The month field lives outside the rebuilt parts until a part takes it.
    if (!m_month->parent())
        delete m_month;
}

// Rebuilds from the centre's present state and keeps nothing between calls. It runs for each
// changed(), also in the middle of a load, so it must cope with replies that have not arrived.
void PaymentsPage::render()
{
    const PaymentsCenter &centre = *m_centre;
    // The month field survives the rebuilds, keeping its cursor and focus.
    m_month->setParent(nullptr);
    // Written only when it differs, because setText() moves the cursor to the end and would
    // disturb typing: each typed letter has already reached the centre through textEdited.
    if (m_month->text() != centre.month())
        m_month->setText(centre.month());

    // The old widgets leave now and are deleted later: the button whose click led here may be
    // among them.
    QLayout *top = m_top->layout();
    site_shell::clearLayout(top);
    top->addWidget(site_shell::wrappedLabel(QStringLiteral("充值、订单与聊天用量"), SiteLabel::Tone::Ink, 28, QFont::DemiBold));
    if (!centre.error().isEmpty()) {
        SiteLabel *error = site_shell::wrappedLabel(centre.error(), SiteLabel::Tone::Error);
        error->setTranslate(false);
        error->setObjectName(QStringLiteral("payment-error"));
        top->addWidget(error);
    }
    if (centre.loading())
        top->addWidget(thinProgress());
    top->addItem(new QSpacerItem(0, 16, QSizePolicy::Minimum, QSizePolicy::Fixed));

    QLayout *account = m_account->layout();
    site_shell::clearLayout(account);
    // The month field sits in this part after a signed-in render, which is why it was detached
    // above; here it would be deleted with the rest.
    site_shell::clearLayout(m_official->layout());
    const bool signedIn = centre.signedInForPayments();
    m_speech->setVisible(signedIn);
    m_official->setVisible(signedIn);
    m_operatorSlot->setVisible(signedIn);
    // Signed out, only the login card is built. The month field then stays without a parent, the
    // case the destructor deletes it for.
    if (!signedIn) {
        QVBoxLayout *prompt;
        QWidget *content = column(prompt);
        prompt->addWidget(site_shell::wrappedLabel(QStringLiteral("充值、余额和用量均关联到你的汐珀空间账号。"), SiteLabel::Tone::Muted));
        QPushButton *login = site_shell::siteButton(QStringLiteral("登录汐珀空间"),
                                                    QStringLiteral("payments-login"), "outlined");
        connect(login, &QPushButton::clicked, this, [this] { site_shell::showSiteLoginFrom(this); });
        prompt->addWidget(login, 0, Qt::AlignLeft);
        account->addWidget(section(QStringLiteral("登录后查看支付中心"), content));
        return;
    }
    // The casts hold because the constructor gave both parts a QVBoxLayout.
    renderAccount(static_cast<QVBoxLayout *>(account));
    renderOfficial(static_cast<QVBoxLayout *>(m_official->layout()));
    updateOperatorSlot();
}

// Adds up to four sections: wallet and current order only when the centre holds them, catalogue
// and order list in any case. References from the centre are used only while building; what a
// click needs later is captured by value.
void PaymentsPage::renderAccount(QVBoxLayout *layout)
{
    PaymentsCenter &centre = *m_centre;
    const bool idle = !centre.isBusy();

    if (const std::optional<Json> &wallet = centre.wallet()) {
        QVBoxLayout *lines;
        QWidget *content = column(lines);
        // An unlimited wallet shows a text in place of the available amount, while the balance and
        // held lines still appear.
        const bool unlimited = flag(*wallet, "unlimited");
        lines->addWidget(site_shell::wrappedLabel(unlimited ? QStringLiteral("不限额度")
                                        : u'¥' + shownAtoms(core::jsonMember(*wallet, "available_atoms")), SiteLabel::Tone::Ink, 32, QFont::DemiBold));
        lines->addWidget(amountLine(QStringLiteral("账面余额"), core::jsonMember(*wallet, "balance_atoms")));
        lines->addWidget(amountLine(QStringLiteral("待结算冻结"), core::jsonMember(*wallet, "held_atoms")));
        lines->addWidget(site_shell::wrappedLabel(unlimited ? QStringLiteral("超级管理员免扣余额，用量照常记录。")
                                        : QStringLiteral("全站共用一份余额，冻结金额尚未扣费。"), SiteLabel::Tone::Muted));
        layout->addWidget(section(QStringLiteral("网站统一余额"), content));
    }

    if (const std::optional<Json> &order = centre.currentOrder()) {
        QVBoxLayout *lines;
        QWidget *content = column(lines);
        const bool pending = core::isText(core::jsonMember(*order, "status"), "pending");
        // Orders of channel "app" cannot be paid on the web checkout, so they get a notice and no
        // pay button, only the check.
        const bool legacy = core::isText(core::jsonMember(*order, "channel"), "app");
        lines->addWidget(site_shell::wrappedLabel(core::jsonScalarText(core::jsonMember(*order, "title")) + QStringLiteral(" · ¥")
                              + core::jsonScalarText(core::jsonMember(*order, "amount"))));
        lines->addWidget(selectable(core::jsonScalarText(core::jsonMember(*order, "id"))));
        if (flag(*order, "walletCredited"))
            lines->addWidget(site_shell::wrappedLabel(QStringLiteral("已充值 ¥") + core::jsonScalarText(core::jsonMember(*order, "walletCreditAmount"))
                                  + QStringLiteral(" 到网站余额。")));
        if (pending)
            lines->addWidget(site_shell::wrappedLabel(QStringLiteral("付款后会自动核对结果。返回应用后若未更新，请手动核对。"), SiteLabel::Tone::Muted));
        if (legacy && pending)
            lines->addWidget(site_shell::wrappedLabel(QStringLiteral("这是旧版 App 支付订单，请先核对支付结果。确认未付款后，可重新选择商品使用网页收银台。"), SiteLabel::Tone::Muted));
        auto *buttons = new QHBoxLayout;
        // Paying again needs a pending, unexpired order of another channel and an open catalogue.
        // A pending "app" order, or one seen while the catalogue is closed, therefore shows only
        // the check button.
        if (!legacy && centre.catalogOpen() && pending && !flag(*order, "expired")) {
            QPushButton *pay = site_shell::siteButton(QStringLiteral("前往支付宝付款"),
                                                      QStringLiteral("payments-pay"), "outlined");
            pay->setEnabled(idle);
            connect(pay, &QPushButton::clicked, m_centre, [this] { m_centre->payCurrent(); });
            buttons->addWidget(pay);
        }
        // Offered for each status but "paid", so also for one this page does not know: asking the
        // service again is how such an order gets a new status.
        if (!core::isText(core::jsonMember(*order, "status"), "paid")) {
            QPushButton *check = site_shell::siteButton(QStringLiteral("核对支付结果"),
                                                        QStringLiteral("payments-check"), "outlined");
            check->setEnabled(idle);
            connect(check, &QPushButton::clicked, m_centre, [this] { m_centre->refresh(); });
            buttons->addWidget(check);
        }
        buttons->addStretch(1);
        lines->addLayout(buttons);
        layout->addWidget(section(paymentStatus(*order), content));
    }

    {
        QVBoxLayout *lines;
        QWidget *content = column(lines, 12);
        // Kept in a local for the length of the loop, which may walk references into it. Before
        // the catalogue arrives it is an empty object and no product card is built.
        const Json catalog = centre.catalog().value_or(Json::object());
        if (!centre.catalogOpen())
            lines->addWidget(site_shell::wrappedLabel(QStringLiteral("在线收款暂未开放，已有订单仍可查看。"), SiteLabel::Tone::Muted));
        for (const Json &product : core::jsonRows(core::jsonMember(catalog, "products"))) {
            QVBoxLayout *card;
            QWidget *inner = column(card, 6);
            card->addWidget(site_shell::wrappedLabel(core::jsonScalarText(core::jsonMember(product, "title")), SiteLabel::Tone::Ink, 20, QFont::DemiBold));
            // An absent description is "": no empty line for it.
            if (const QString description = core::jsonText(product, "description"); !description.isEmpty())
                card->addWidget(site_shell::wrappedLabel(description, SiteLabel::Tone::Muted));
            const QString price = core::jsonScalarText(core::jsonMember(product, "price"));
            if (flag(product, "walletCredit"))
                card->addWidget(site_shell::wrappedLabel(QStringLiteral("支付成功后充值 ¥") + price + QStringLiteral(" 到网站余额。"), SiteLabel::Tone::Muted));
            card->addWidget(site_shell::wrappedLabel(u'¥' + price, SiteLabel::Tone::Ink, 24, QFont::DemiBold));
            QPushButton *buy = site_shell::siteButton(QStringLiteral("使用支付宝支付"),
                                                      QStringLiteral("payments-buy"), "outlined");
            // With sales closed the products stay visible, but none can be bought.
            buy->setEnabled(idle && centre.catalogOpen());
            // Captures a copy of the product: a later catalogue may replace the one this card was
            // built from before the click is handled.
            connect(buy, &QPushButton::clicked, m_centre, [this, product] { m_centre->topUp(product); });
            card->addWidget(buy, 0, Qt::AlignLeft);
            lines->addWidget(subCard(inner));
        }
        layout->addWidget(section(QStringLiteral("充值与服务"), content));
    }

    {
        QVBoxLayout *lines;
        QWidget *content = column(lines, 12);
        QPushButton *reload = site_shell::siteButton(QStringLiteral("刷新订单与余额"),
                                                     QStringLiteral("payments-reload"), "outlined");
        reload->setEnabled(idle);
        // No page is passed, so the centre fetches the page now shown again, together with the
        // wallet.
        connect(reload, &QPushButton::clicked, m_centre, [this] { m_centre->reloadOrders(); });
        lines->addWidget(reload, 0, Qt::AlignLeft);
        const OrderPage page = payments::orderPage(centre.orderPage().value_or(Json::object()));
        if (page.items.empty())
            lines->addWidget(site_shell::wrappedLabel(QStringLiteral("暂无订单。"), SiteLabel::Tone::Muted));
        for (const Json &order : page.items) {
            QVBoxLayout *card;
            QWidget *inner = column(card, 6);
            card->addWidget(site_shell::wrappedLabel(core::jsonScalarText(core::jsonMember(order, "title")) + QStringLiteral(" · ¥")
                                 + core::jsonScalarText(core::jsonMember(order, "amount"))));
            card->addWidget(site_shell::wrappedLabel(paymentStatus(order) + QStringLiteral(" · ")
                                     + creationTimeText(core::jsonMember(order, "createdAt"), centre.zone()), SiteLabel::Tone::Muted));
            card->addWidget(selectable(core::jsonScalarText(core::jsonMember(order, "id"))));
            QPushButton *inspect = site_shell::siteButton(QStringLiteral("查看并核对"),
                                                          QStringLiteral("payments-inspect"), "outlined");
            inspect->setEnabled(idle);
            // The whole order is copied into the click, so it can be shown as the current one
            // before the service has answered.
            connect(inspect, &QPushButton::clicked, m_centre, [this, order] { m_centre->inspect(order); });
            card->addWidget(inspect, 0, Qt::AlignLeft);
            lines->addWidget(subCard(inner));
        }
        // Shown only for more than one page. On page 1 of 3 the back button is disabled and the
        // forward button asks for 2; on page 3 it is the other way round, and back asks for 2. The
        // limits keep a click from asking for page 0 or 4.
        if (page.totalPages > 1) {
            auto *pager = new QHBoxLayout;
            QPushButton *previous = site_shell::siteButton(QStringLiteral("上一页"), nullptr, "outlined");
            previous->setEnabled(idle && page.page > 1);
            QPushButton *next = site_shell::siteButton(QStringLiteral("下一页"), nullptr, "outlined");
            next->setEnabled(idle && page.page < page.totalPages);
            connect(previous, &QPushButton::clicked, m_centre, [this, p = page.page] { m_centre->reloadOrders(p - 1); });
            connect(next, &QPushButton::clicked, m_centre, [this, p = page.page] { m_centre->reloadOrders(p + 1); });
            pager->addWidget(previous);
            pager->addWidget(site_shell::wrappedLabel(QString::number(page.page) + QStringLiteral(" / ") + QString::number(page.totalPages)));
            pager->addWidget(next);
            pager->addStretch(1);
            lines->addLayout(pager);
        }
        layout->addWidget(section(QStringLiteral("我的订单"), content));
    }
}

// Builds the model section and the usage section. The official service loads apart from the wallet
// and orders, so a failure there shows up here and leaves renderAccount() untouched.
void PaymentsPage::renderOfficial(QVBoxLayout *layout)
{
    PaymentsCenter &centre = *m_centre;
    const bool idle = !centre.isBusy();
    const std::optional<Json> &dashboard = centre.dashboard();
    {
        QVBoxLayout *lines;
        QWidget *content = column(lines, 12);
        if (centre.officialLoading())
            lines->addWidget(thinProgress());
        if (!centre.officialError().isEmpty())
            lines->addWidget(site_shell::wrappedLabel(centre.officialError()));
        QPushButton *reload = site_shell::siteButton(QStringLiteral("刷新模型与用量"),
                                                     QStringLiteral("payments-official-reload"), "outlined");
        // Tests officialLoading() as well as idle, because reloadOfficial() does not go through
        // the centre's action and leaves busy() empty. Without it a second click would start a
        // second load.
        reload->setEnabled(idle && !centre.officialLoading());
        connect(reload, &QPushButton::clicked, m_centre, [this] { m_centre->reloadOfficial(); });
        lines->addWidget(reload, 0, Qt::AlignLeft);
        // The dashboard is also absent while it reloads, as officialLoad() drops it first. The
        // progress bar speaks for that time, and this notice waits until the load has ended
        // without a dashboard.
        if (!dashboard && !centre.officialLoading())
            lines->addWidget(site_shell::wrappedLabel(QStringLiteral("模型用量暂不可用，充值与订单仍可独立使用。"), SiteLabel::Tone::Muted));
        const Json shown = dashboard.value_or(Json::object());
        for (const Json &model : core::jsonRows(core::jsonMember(shown, "models"))) {
            QVBoxLayout *card;
            QWidget *inner = column(card, 6);
            // Decides both the capability text and the extra line about pictures, so the two
            // cannot disagree.
            const bool vision = officialModelSupportsImages(model);
            card->addWidget(site_shell::wrappedLabel(core::jsonScalarText(core::jsonMember(model, "id")), SiteLabel::Tone::Ink, 20, QFont::DemiBold));
            card->addWidget(site_shell::wrappedLabel(core::jsonScalarText(core::jsonMember(model, "provider")) + QStringLiteral(" · ")
                                     + (vision ? QStringLiteral("文字与图片") : QStringLiteral("文字"))
                                     + QStringLiteral(" · 最多输出 ")
                                     + core::jsonScalarText(core::jsonMember(model, "max_output_tokens"))
                                     + QStringLiteral(" Token · ")
                                     + (flag(model, "enabled") ? QStringLiteral("服务已启用") : QStringLiteral("暂未开放")), SiteLabel::Tone::Muted));
            if (vision)
                card->addWidget(site_shell::wrappedLabel(QStringLiteral("Room 可直接发送图片，图片与文字按实际 Token 用量统一计费。"), SiteLabel::Tone::Muted));
            card->addWidget(new providers::DeepseekTariff(model));
            const Json &price = core::jsonMember(model, "price");
            // A model without a price object gets a notice instead of three rate lines that would
            // each show a dash.
            if (price.is_object()) {
                const Json &rates = core::jsonMember(price, "rates_per_million_money_atoms");
                card->addWidget(amountLine(QStringLiteral("输入 · 未命中缓存"), core::jsonMember(rates, "input_uncached")));
                card->addWidget(amountLine(QStringLiteral("输入 · 命中缓存"), core::jsonMember(rates, "input_cached")));
                card->addWidget(amountLine(QStringLiteral("输出"), core::jsonMember(rates, "output")));
            } else {
                card->addWidget(site_shell::wrappedLabel(QStringLiteral("售价尚未公布。"), SiteLabel::Tone::Muted));
            }
            lines->addWidget(subCard(inner));
        }
        lines->addWidget(site_shell::wrappedLabel(QStringLiteral("单价为每百万 Token 的人民币金额。请求接纳时锁定售价，按最终用量结算。"), SiteLabel::Tone::Muted));
        QPushButton *settings = site_shell::siteButton(QStringLiteral("前往聊天模型设置"), nullptr, "outlined");
        // The context is the page, not the centre, since the click uses only the page's own
        // configuration. Without a navigation callback it does nothing.
        connect(settings, &QPushButton::clicked, this, [this] {
            if (m_config.onNavigate)
                m_config.onNavigate(QStringLiteral("/room/settings?section=llm"));
        });
        lines->addWidget(settings, 0, Qt::AlignLeft);
        layout->addWidget(section(QStringLiteral("站内直供"), content));
    }
    {
        QVBoxLayout *lines;
        QWidget *content = column(lines, 10);
        // The official account is known only after a dashboard was accepted, and the statement
        // request names it. Until then the month field and the query button stay disabled.
        const bool known = !centre.officialAccount().isEmpty();
        auto *monthRow = new QHBoxLayout;
        monthRow->addWidget(site_shell::wrappedLabel(QStringLiteral("UTC 账单月份（YYYY-MM）"), SiteLabel::Tone::Muted));
        // The row belongs to no widget yet. The field gets its new parent when addLayout() below
        // puts the row into the section.
        monthRow->addWidget(m_month);
        m_month->setEnabled(idle && known);
        QPushButton *query = site_shell::siteButton(QStringLiteral("查询月账单"),
                                                    QStringLiteral("payments-month-query"), "outlined");
        query->setEnabled(idle && known);
        connect(query, &QPushButton::clicked, m_centre, [this] { m_centre->queryMonth(); });
        monthRow->addWidget(query);
        monthRow->addStretch(1);
        lines->addLayout(monthRow);
        lines->addWidget(site_shell::wrappedLabel(QStringLiteral("按 UTC 自然月统计。余额不按月清零，账单汇总不会再次扣费。"), SiteLabel::Tone::Muted));
        // An absent statement means none is loaded; an empty one means the dashboard came without
        // it. Both leave the lines out instead of showing three dashes.
        if (const std::optional<Json> &statement = centre.statement(); statement && !statement->empty()) {
            lines->addWidget(amountLine(QStringLiteral("已结算消费"), core::jsonMember(*statement, "charged_atoms")));
            lines->addWidget(amountLine(QStringLiteral("已到账充值"), core::jsonMember(*statement, "credited_atoms")));
            lines->addWidget(amountLine(QStringLiteral("待核对冻结"), core::jsonMember(*statement, "pending_hold_atoms")));
        }
        lines->addWidget(site_shell::wrappedLabel(QStringLiteral("最近使用记录"), SiteLabel::Tone::Ink, 20, QFont::DemiBold));
        const Json usage = centre.usage().value_or(Json::object());
        const Json items = core::jsonRows(core::jsonMember(usage, "items"));
        // Says that there are no records only when a dashboard has arrived; before that, or after
        // a failure, an empty list proves nothing.
        if (dashboard && items.empty())
            lines->addWidget(site_shell::wrappedLabel(QStringLiteral("暂无使用记录。"), SiteLabel::Tone::Muted));
        for (const Json &record : items) {
            QVBoxLayout *card;
            QWidget *inner = column(card, 4);
            card->addWidget(site_shell::wrappedLabel(core::jsonScalarText(core::jsonMember(record, "model")) + QStringLiteral(" · ")
                                     + usageStatus(core::jsonMember(record, "status")), SiteLabel::Tone::Ink, 14, QFont::DemiBold));
            card->addWidget(site_shell::wrappedLabel(creationTimeText(core::jsonMember(record, "created_at"), centre.zone()), SiteLabel::Tone::Muted));
            card->addWidget(site_shell::wrappedLabel(core::jsonScalarText(core::jsonMember(record, "request_id")), SiteLabel::Tone::Muted));
            card->addWidget(site_shell::wrappedLabel(usageTokens(record), SiteLabel::Tone::Muted));
            card->addWidget(site_shell::wrappedLabel(usageCharge(record)));
            const QString id = core::jsonScalarText(core::jsonMember(record, "request_id"));
            // A tap runs later, from the event loop and with qApp as context, so the page and its
            // centre may be gone by then; the QPointer turns that tap into nothing.
            QPointer<PaymentsCenter> target = m_centre;
            auto *open = new TappableCard(inner, [target, id] {
                if (target)
                    target->showRequest(id);
            });
            open->setObjectName(QStringLiteral("payments-usage-record"));
            // Opening a record is an action of the centre and lasts until its dialog closes, so
            // the other cards are disabled for that time.
            open->setEnabled(idle);
            lines->addWidget(open);
        }
        // The cursor comes from the page fetched last. While it is not null there is more to load;
        // once it is null the button disappears.
        if (!core::jsonMember(usage, "next_cursor").is_null()) {
            QPushButton *more = site_shell::siteButton(QStringLiteral("加载更多记录"),
                                                       QStringLiteral("payments-usage-more"), "outlined");
            more->setEnabled(idle);
            connect(more, &QPushButton::clicked, m_centre, [this] { m_centre->loadMoreUsage(); });
            lines->addWidget(more, 0, Qt::AlignLeft);
        }
        layout->addWidget(section(QStringLiteral("用量账单"), content));
    }
}

// The slot keeps its panel while an official load of the same account runs (the panel awaits
// that load after a save); it goes only when a load ends without the operator's dashboard.
void PaymentsPage::updateOperatorSlot()
{
    const PaymentsCenter &centre = *m_centre;
    QLayout *slot = m_operatorSlot->layout();
    // An example: a save makes the panel reload the dashboard. During the load isOperator() is
    // false but officialLoading() is true, so the slot is left alone; when the dashboard returns
    // with the same account, the comparison below ends the call. The panel is never replaced while
    // it waits.
    if (centre.isOperator()) {
        if (m_operatorAccount == centre.officialAccount())
            return;
        // Another operator account needs a new panel, because the account is handed over when the
        // panel is made. It is noted before building, so later renders find it equal.
        site_shell::clearLayout(slot);
        m_operatorAccount = centre.officialAccount();
        QPointer<PaymentsCenter> owner(m_centre);
        // Lets the panel wait for a fresh dashboard after a save. It holds a QPointer to the
        // centre, and a call after the centre has gone finishes at once.
        auto onUsage = [owner]() -> QCoro::Task<void> {
            if (!owner)
                co_return;
            QCoro::Task<void> reload = owner->reloadOfficial();
            co_await std::move(reload);
        };
        auto *panel = new OfficialServiceAdmin(std::make_shared<SiteOfficialChannel>(m_controller.siteClient()),
                                               centre.siteUrl(), m_operatorAccount, std::move(onUsage),
                                               m_config.onNavigate);
        panel->setObjectName(QStringLiteral("payments-operator-panel"));
        slot->addWidget(panel);
        return;
    }
    // Reached without an operator's dashboard. A load under way may still bring one, so the panel
    // is removed only when none is running, which covers a failed load and an account that is no
    // operator.
    if (centre.officialLoading())
        return;
    site_shell::clearLayout(slot);
    m_operatorAccount.clear();
}

// Completes when the dialog has closed, which keeps the centre's action busy until then. After the
// wait it uses only its local layer pointer and no member, so it can finish even if the page was
// destroyed meanwhile.
QCoro::Task<void> PaymentsPage::showDetail(QStringList lines)
{
    closeDetail();
    QPointer<site_shell::SiteModalLayer> layer = new site_shell::SiteModalLayer(window(), QColor(0, 0, 0, 110), false);
    // Lets closeDetail() reach the layer from the destructor, on an identity reset, and before
    // another detail opens.
    m_detail = layer;
    auto *dialog = new QDialog;
    dialog->setObjectName(QStringLiteral("payments-request-detail"));
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->addWidget(site_shell::wrappedLabel(QStringLiteral("请求详情"), SiteLabel::Tone::Ink, 20, QFont::DemiBold));
    // The lines go into one label, so the reader can select across them and copy the lot.
    auto *body = new QLabel(lines.join(u'\n'));
    body->setObjectName(QStringLiteral("payments-request-lines"));
    body->setWordWrap(true);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(body);
    QPushButton *close = site_shell::siteButton(QStringLiteral("关闭"),
                                                QStringLiteral("payments-request-close"), "outlined");
    connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    layout->addWidget(close, 0, Qt::AlignRight);
    layer->hold(dialog, site_shell::SiteModalLayer::bounded(16, 480, 0.8));
    co_await layer->closed();
    // The layer belongs to the window and may have been deleted with it during the wait, hence the
    // test. deleteLater() leaves it alive until the signal that ended the wait has returned.
    if (layer)
        layer->deleteLater();
}

// Rejects the dialog just as its close button does, so the waiting showDetail() ends in the same
// way whoever closes it. With no layer, or one without a dialog, nothing happens, so it can be
// called at any time.
void PaymentsPage::closeDetail()
{
    if (m_detail && m_detail->dialog())
        m_detail->dialog()->reject();
}

} // namespace payments

#include "moc_payments_page.cpp"
