/*
 * Draws a payment administration panel and runs its server actions one at a time. Each action goes
 * through m_runner, which drops a call made while another runs, hands the step a generation number
 * and emits changed() before and after it. changed() leads to render(), which discards the widgets
 * and builds them again from the members, so steps update members and leave widgets alone. Field
 * edits go the other way, straight into m_enabled and m_products without a redraw, and reach the
 * server when save() sends them.
 */
#include "payments/admin/payment_admin.h"

#include "core/async.h"
#include "core/failures.h"
#include "core/uri_components.h"
#include "payments/admin_action_runner.h"
#include "payments/admin_panel_parts.h"
#include "payments/payment_records.h"
#include "site_shell/clear_layout.h"
#include "site_shell/frame/native_site_section.h"
#include "site_shell/site_buttons.h"
#include "site_shell/site_json.h"
#include "site_shell/site_label.h"
#include "site_shell/site_labels.h"
#include "site_shell/site_switch.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace payments {
namespace {

using core::Json;
using site_shell::SiteLabel;

struct StatusChoice
{
    const char *value;
    const char *label;
};
constexpr std::array<StatusChoice, 4> kStatusChoices{{
    {"", "全部"},
    {"pending", "待支付"},
    {"paid", "已支付"},
    {"closed", "已关闭"},
}};

// A blank catalogue row. The price starts as a string because the cards edit it as text, and both
// flags stay false until their boxes are ticked.
Json newProduct()
{
    return Json{{"id", ""}, {"title", ""}, {"description", ""}, {"price", ""}, {"enabled", false}, {"walletCredit", false}};
}


} // namespace

PaymentAdmin::PaymentAdmin(admin::ManagementService api, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_runner(new AdminActionRunner(QStringLiteral("支付管理暂时不可用"), this))
{
    // m_layout has to exist before render() and load(), since run() emits changed() at once and so
    // draws the busy state while load() is still being called.
    m_layout = adminColumn(this, 14);
    connect(m_runner, &AdminActionRunner::changed, this, &PaymentAdmin::render);
    render();
    // The task is not awaited: QCoro tasks start when called and go on after the handle is
    // dropped. A failure ends up in the runner's error line.
    load();
}

QCoro::Task<void> PaymentAdmin::load()
{
    return m_runner->run([this](qint64 g) { return loadStep(g); });
}

// Reads settings and orders and applies them together: the checks all sit above the first
// assignment, so a malformed reply leaves the panel's earlier data in place.
QCoro::Task<void> PaymentAdmin::loadStep(qint64 g)
{
    QPointer<PaymentAdmin> alive(this);
    QCoro::Task<Json> settingsRead = m_api.data(QStringLiteral("GET"), QStringLiteral("/payments/settings"));
    QCoro::Task<Json> ordersRead = m_api.data(QStringLiteral("GET"), QStringLiteral("/payments/orders"));
    auto [settings, orders] = co_await core::whenBoth(std::move(settingsRead), std::move(ordersRead));
    // The panel can be deleted while the requests are pending. alive is tested first, because
    // m_runner is read through this.
    if (!alive || !m_runner->current(g))
        co_return;
    requireReplyObject(settings);
    requireReplyObject(orders);
    const Json &products = core::jsonMember(settings, "products");
    if (!products.is_array())
        throw core::FormatError(QStringLiteral("payment settings without a product list"));
    m_settings = settings;
    // The switch and the catalogue get their own copies, which the widgets edit, while m_settings
    // stays as the server sent it. A reload replaces edits that were not saved.
    m_enabled = core::isTrue(core::jsonMember(settings, "enabled"));
    m_products = core::jsonRows(products);
    m_orders = orders;
}

// Fetches one page of orders under the current m_status and replaces m_orders. It runs inside a
// runner step, and no second action can start until that step ends, so it checks only that the
// panel still exists.
QCoro::Task<void> PaymentAdmin::history(qint64 page)
{
    QPointer<PaymentAdmin> alive(this);
    // The page is filled in first and the escaped status last, so percent escapes in the status
    // are never taken for a placeholder. Page 2 of the paid orders gives page=2&status=paid.
    const QString path = QStringLiteral("/payments/orders?page=%1&status=%2").arg(page).arg(core::queryComponent(m_status));
    QCoro::Task<Json> read = m_api.data(QStringLiteral("GET"), path);
    Json reply = co_await std::move(read);
    if (!alive)
        co_return;
    requireReplyObject(reply);
    m_orders = std::move(reply);
}

QCoro::Task<void> PaymentAdmin::chooseStatus(QString status)
{
    return m_runner->run([this, status = std::move(status)](qint64) {
        // Set inside the step, so a choice dropped by a busy runner leaves the filter unchanged.
        // The list restarts at page 1, as the old page number may not exist under the new filter.
        m_status = status;
        return history(1);
    });
}

QCoro::Task<void> PaymentAdmin::queryOrder(QString orderId)
{
    return m_runner->run([this, orderId = std::move(orderId)](qint64 g) { return queryStep(g, orderId); });
}

// Asks the server to refresh one order, then reads the displayed page again to get the new state
// on screen; the refresh reply itself is not used.
QCoro::Task<void> PaymentAdmin::queryStep(qint64 g, QString orderId)
{
    QPointer<PaymentAdmin> alive(this);
    QCoro::Task<Json> refresh = m_api.data(QStringLiteral("POST"),
                                           QStringLiteral("/payments/orders/") + core::uriComponent(orderId)
                                               + QStringLiteral("/refresh"));
    co_await std::move(refresh);
    if (!alive || !m_runner->current(g))
        co_return;
    // A null page counts as page 1. Any other value that is not an integer throws, and the runner
    // turns that into its error line; by then the refresh has already been done.
    const Json &page = core::jsonMember(m_orders, "page");
    if (!page.is_null() && !page.is_number_integer())
        throw core::FormatError(QStringLiteral("orders page is not a number"));
    QCoro::Task<void> reread = history(page.is_null() ? 1 : page.get<qint64>());
    co_await std::move(reread);
}

QCoro::Task<void> PaymentAdmin::save()
{
    // The body is built when the step starts, from the edited copies rather than m_settings. The
    // busy redraw comes first and disables the inputs, so the user cannot change the data while it
    // is being sent.
    return m_runner->run([this](qint64 g) {
        return saveStep(g, Json{{"enabled", m_enabled}, {"products", m_products}});
    });
}

QCoro::Task<void> PaymentAdmin::saveStep(qint64 g, Json body)
{
    QPointer<PaymentAdmin> alive(this);
    QCoro::Task<Json> write = m_api.data(QStringLiteral("PUT"), QStringLiteral("/payments/settings"), std::move(body));
    Json reply = co_await std::move(write);
    if (!alive || !m_runner->current(g))
        co_return;
    requireReplyObject(reply);
    m_settings = std::move(reply);
    // setNotice() emits changed() while the action is still busy, so this redraw shows disabled
    // controls; run() emits again once it has cleared the busy flag.
    m_runner->setNotice(QStringLiteral("支付配置已保存"));
}

// Adds a blank product locally; nothing is sent until save(). At 20 products the call does
// nothing, the same bound that disables the add button.
void PaymentAdmin::addProduct()
{
    if (m_runner->isBusy() || m_products.size() >= std::size_t(kProductLimit))
        return;
    m_products.push_back(newProduct());
    render();
}

void PaymentAdmin::removeProduct(int index)
{
    if (m_runner->isBusy() || index < 0 || std::size_t(index) >= m_products.size())
        return;
    // Later products move down one place: removing index 1 of three turns index 2 into 1. The card
    // handlers captured the old indexes, so the cards must be rebuilt straight away.
    m_products.erase(m_products.begin() + index);
    render();
}

void PaymentAdmin::render()
{
    site_shell::clearLayout(m_layout);
    const bool idle = !m_runner->isBusy();
    addActionState(m_layout, *m_runner);
    QPushButton *reload = site_shell::siteButton(QStringLiteral("重新读取支付配置"), QStringLiteral("payment-admin-reload"), "outlined");
    reload->setEnabled(idle);
    connect(reload, &QPushButton::clicked, this, [this] { load(); });
    m_layout->addWidget(reload, 0, Qt::AlignLeft);
    // m_settings is empty until a load succeeds. Hiding the section until then also hides the save
    // button, which would otherwise send an empty catalogue with payments switched off.
    if (!m_settings.empty())
        m_layout->addWidget(settingsSection());
    m_layout->addWidget(ordersSection());
    m_layout->addStretch(1);
}

QWidget *PaymentAdmin::settingsSection()
{
    const bool idle = !m_runner->isBusy();
    auto *content = new QWidget;
    QVBoxLayout *layout = adminColumn(content, 12);
    const Json &readiness = core::jsonMember(m_settings, "readiness");
    layout->addWidget(site_shell::wrappedLabel(core::isTrue(core::jsonMember(readiness, "configured")) ? QStringLiteral("服务器支付配置已就绪")
                                                                                        : QStringLiteral("服务器支付配置未就绪")));
    layout->addWidget(site_shell::wrappedLabel(core::isTrue(core::jsonMember(readiness, "mobileCheckout"))
                                     ? QStringLiteral("手机网站支付已配置")
                                     : QStringLiteral("手机网站支付尚未配置")));
    auto *toggle = new site_shell::SiteSwitch;
    toggle->setObjectName(QStringLiteral("payment-admin-enabled"));
    toggle->setText(QStringLiteral("开放在线收款"));
    toggle->setChecked(m_enabled);
    toggle->setEnabled(idle);
    connect(toggle, &QAbstractButton::toggled, this, [this](bool on) { m_enabled = on; });
    layout->addWidget(adminSwitchRow(toggle, QStringLiteral("开放在线收款")));

    for (int i = 0; i < int(m_products.size()); ++i)
        layout->addWidget(productCard(i));

    auto *buttons = adminButtonRow();
    QPushButton *add = site_shell::siteButton(QStringLiteral("新增商品"), QStringLiteral("payment-admin-add"), "outlined");
    add->setEnabled(idle && m_products.size() < std::size_t(kProductLimit));
    connect(add, &QPushButton::clicked, this, &PaymentAdmin::addProduct);
    QPushButton *saveButton = site_shell::siteButton(QStringLiteral("保存支付配置"), QStringLiteral("payment-admin-save"), "outlined");
    saveButton->setEnabled(idle);
    connect(saveButton, &QPushButton::clicked, this, [this] { save(); });
    buttons->layout()->addWidget(add);
    buttons->layout()->addWidget(saveButton);
    layout->addWidget(buttons);
    return new site_shell::NativeSiteSection(QStringLiteral("支付宝收款"), QStringLiteral("仅超级管理员可配置"), content);
}

// Builds the editor for one product. Its handlers find the product by index, so they stay right
// only while the order of m_products is unchanged; code that reorders or replaces the array has to
// redraw.
QWidget *PaymentAdmin::productCard(int index)
{
    const bool idle = !m_runner->isBusy();
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("payment-admin-product"));
    QVBoxLayout *layout = adminColumn(content, 8);
    struct Field
    {
        const char *member;
        const char *label;
        bool decimal;
    };
    for (const Field &field : {Field{"id", "商品编号", false}, Field{"title", "商品名称", false},
                               Field{"description", "商品说明", false}, Field{"price", "价格（元）", true}}) {
        QLineEdit *edit = nullptr;
        layout->addWidget(adminField(QString::fromUtf8(field.label), field.decimal, edit));
        edit->setObjectName(QStringLiteral("payment-admin-product-") + QString::fromLatin1(field.member));
        edit->setText(site_shell::textOf(m_products.at(std::size_t(index)), field.member));
        edit->setEnabled(idle);
        const std::string member = field.member;
        // textEdited fires for typing but not for setText(), so filling the field writes nothing
        // back. The handler skips render(), which would destroy the field being typed in. A price
        // typed as 9.90 is stored as the string "9.90".
        connect(edit, &QLineEdit::textEdited, this,
                [this, index, member](const QString &text) { m_products.at(std::size_t(index))[member] = core::toUtf8(text); });
    }
    for (const auto &[member, label] : {std::pair{"enabled", "上架商品"}, std::pair{"walletCredit", "支付成功后按实付金额充值到网站余额"}}) {
        auto *box = new QCheckBox(QString::fromUtf8(label));
        box->setChecked(core::isTrue(core::jsonMember(m_products.at(std::size_t(index)), member)));
        box->setEnabled(idle);
        const std::string key = member;
        connect(box, &QCheckBox::toggled, this, [this, index, key](bool on) { m_products.at(std::size_t(index))[key] = on; });
        layout->addWidget(box);
    }
    QPushButton *remove = site_shell::siteButton(QStringLiteral("移除此商品"), QStringLiteral("payment-admin-remove"), "outlined");
    remove->setEnabled(idle);
    connect(remove, &QPushButton::clicked, this, [this, index] { removeProduct(index); });
    layout->addWidget(remove, 0, Qt::AlignLeft);
    return new core::SiteCard(content, 16);
}

QWidget *PaymentAdmin::ordersSection()
{
    const bool idle = !m_runner->isBusy();
    auto *content = new QWidget;
    QVBoxLayout *layout = adminColumn(content, 12);
    layout->addWidget(site_shell::wrappedLabel(QStringLiteral("订单状态"), SiteLabel::Tone::Muted, 13));
    auto *status = adminSelector(QStringLiteral("payment-admin-status"));
    for (const StatusChoice &choice : kStatusChoices) {
        status->addItem(QString::fromUtf8(choice.label), QString::fromLatin1(choice.value));
        if (m_status == QLatin1String(choice.value))
            status->setCurrentIndex(status->count() - 1);
    }
    status->setEnabled(idle);
    // activated fires on a user's choice and not on setCurrentIndex(), so a rebuild starts no
    // read. Picking the same status again does fetch the list again.
    connect(status, &QComboBox::activated, this,
            [this, status](int index) { chooseStatus(status->itemData(index).toString()); });
    layout->addWidget(status, 0, Qt::AlignLeft);

    for (const Json &order : core::jsonRows(core::jsonMember(m_orders, "items"))) {
        auto *card = new QWidget;
        card->setObjectName(QStringLiteral("payment-admin-order"));
        QVBoxLayout *lines = adminColumn(card, 6);
        auto *id = new QLabel(site_shell::textOf(order, "id"));
        id->setTextInteractionFlags(Qt::TextSelectableByMouse);
        lines->addWidget(id);
        lines->addWidget(site_shell::wrappedLabel(site_shell::textOf(order, "userId") + QStringLiteral(" · ") + site_shell::textOf(order, "title")
                                        + QStringLiteral(" · ¥") + site_shell::textOf(order, "amount"), SiteLabel::Tone::Ink, 14, QFont::Normal, false));
        QString state = paymentStatus(order);
        if (core::isTrue(core::jsonMember(order, "walletCredited")))
            state += QStringLiteral(" · 已充值到账");
        lines->addWidget(site_shell::wrappedLabel(state, SiteLabel::Tone::Muted));
        QPushButton *query = site_shell::siteButton(QStringLiteral("支付宝查单"), QStringLiteral("payment-admin-query"), "outlined");
        query->setEnabled(idle && !core::isText(core::jsonMember(order, "status"), "paid"));
        const QString orderId = site_shell::textOf(order, "id");
        connect(query, &QPushButton::clicked, this, [this, orderId] { queryOrder(orderId); });
        lines->addWidget(query, 0, Qt::AlignLeft);
        layout->addWidget(new core::SiteCard(card, 16));
    }

    const Json &totalValue = core::jsonMember(m_orders, "totalPages");
    const Json &pageValue = core::jsonMember(m_orders, "page");
    // Without an integer total the list counts as one page and the pager is left out. On page 2 of
    // 3 both buttons are enabled and the label reads 2 / 3.
    const qint64 total = totalValue.is_number_integer() ? totalValue.get<qint64>() : 1;
    if (total > 1) {
        const qint64 page = pageValue.is_number_integer() ? pageValue.get<qint64>() : 1;
        auto *pager = new QWidget;
        auto *row = new QHBoxLayout(pager);
        row->setContentsMargins(0, 0, 0, 0);
        QPushButton *previous = site_shell::siteButton(QStringLiteral("上一页"), QStringLiteral("payment-admin-previous"), "outlined");
        previous->setEnabled(idle && page > 1);
        QPushButton *next = site_shell::siteButton(QStringLiteral("下一页"), QStringLiteral("payment-admin-next"), "outlined");
        next->setEnabled(idle && page != total);
        // A page that is not a number cannot be moved from: the action reports it.
        auto step = [this](qint64 delta) {
            // The page is read when the step runs, not when the button was drawn. run() calls the
            // step inside its try block, so this throw becomes the error line even though the
            // lambda is not itself a coroutine.
            return m_runner->run([this, delta](qint64) -> QCoro::Task<void> {
                const Json &current = core::jsonMember(m_orders, "page");
                if (!current.is_number_integer())
                    throw core::FormatError(QStringLiteral("orders page is not a number"));
                return history(current.get<qint64>() + delta);
            });
        };
        connect(previous, &QPushButton::clicked, this, [step] { step(-1); });
        connect(next, &QPushButton::clicked, this, [step] { step(1); });
        row->addWidget(previous);
        row->addWidget(site_shell::wrappedLabel(QStringLiteral("%1 / %2").arg(site_shell::textOf(m_orders, "page", QStringLiteral("1"))).arg(total), SiteLabel::Tone::Ink, 14, QFont::Normal, false));
        row->addWidget(next);
        row->addStretch(1);
        layout->addWidget(pager);
    }
    return new site_shell::NativeSiteSection(QStringLiteral("支付订单"), QString(), content);
}

} // namespace payments

#include "moc_payment_admin.cpp"
