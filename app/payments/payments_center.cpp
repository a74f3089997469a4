/*
 * Runs the payment state of one session. start() hooks up window and session signals and calls
 * fullLoad(), which fetches catalogue, orders with wallet, and the official dashboard side by
 * side. Payment, order, usage and statement operations go through action(), which holds m_busy
 * while a step runs and turns a thrown failure into m_error. After a wait the code tests a
 * QPointer before it reads a member, then the generation, so a late reply is dropped. A pending
 * current order is polled through schedule(), pollFired() and refresh(). When the identity
 * changes, controllerChanged() drops the account's data and loads again.
 */
#include "payments/payments_center.h"

#include "core/appearance/window_lifecycle.h"
#include "core/clock.h"
#include "core/failures.h"
#include "core/random_ids.h"
#include "core/session.h"
#include "core/site/site_client.h"
#include "core/uri_components.h"
#include "payments/official_service.h"
#include "payments/payment_records.h"
#include "payments/payment_service.h"

#include <QTimer>

namespace payments {
namespace {

using core::Json;

// Handed to core::failureMessage as the fallback text for m_error and m_officialError.
const QString kFallbackFailure = QStringLiteral("服务暂时不可用，请稍后重试");

// The reply held, or null before it arrived.
const Json &held(const std::optional<Json> &reply)
{
    // Static, so the returned reference stays good after the call; a local null would dangle.
    static const Json none;
    return reply ? *reply : none;
}

} // namespace

// m_clock is bound from m_options, not from the moved-from parameter, which works because
// m_options is declared before m_clock. The reference is kept, so a clock passed in the options
// must outlive this object.
PaymentsCenter::PaymentsCenter(core::Session &controller, PaymentsCenterOptions options, QObject *parent)
    : QObject(parent)
    , m_controller(controller)
    , m_options(std::move(options))
    , m_clock(m_options.clock ? *m_options.clock : core::Clock::system())
{
    m_month = currentMonth();
}

// A QPointer to this object turns null only in ~QObject, after this body. Raising the generation
// here already marks the waits in flight as stale, and the poll timer goes before the members it
// would use.
PaymentsCenter::~PaymentsCenter()
{
    ++m_generation;
    cancelPoll();
}

void PaymentsCenter::start()
{
    // A second call would connect the signals twice and run each handler twice per change.
    if (m_started)
        return;
    m_started = true;
    if (core::WindowLifecycle *lifecycle = m_options.lifecycle) {
        // The window's present state is read before connecting, since the signals report only
        // later changes. A foreground that is not known yet counts as true, so polling is not held
        // back by it.
        m_foreground = lifecycle->foreground().value_or(true);
        m_active = lifecycle->active();
        m_resumed = m_foreground && m_active;
        connect(lifecycle, &core::WindowLifecycle::foregroundChanged, this, [this](bool foreground) {
            m_foreground = foreground;
            lifecycleChanged();
        });
        connect(lifecycle, &core::WindowLifecycle::activeChanged, this, [this](bool active) {
            m_active = active;
            lifecycleChanged();
        });
    }
    // Must be set before fullLoad(): valid() compares identity() with this copy, and with an empty
    // copy the first replies would be thrown away.
    m_identity = identity();
    for (auto signal : {&core::Session::scopeChanged, &core::Session::expiryChanged, &core::Session::verificationChanged,
                        &core::Session::siteSessionChanged})
        connect(&m_controller, signal, this, &PaymentsCenter::controllerChanged);
    fullLoad(true);
}

// The gate for each payment action: an account whose scope is not "admin", a verified and
// unexpired session, and no demo mode. Demo mode is not part of identity(), so it is read afresh
// on each call.
bool PaymentsCenter::signedInForPayments() const
{
    const std::optional<core::Account> &account = m_controller.account();
    return account && account->scope != u"admin" && m_controller.isSessionVerified() && !m_controller.isExpired()
        && !m_controller.settings().demo;
}

// Joins scope, session cookie, expiry and verification into one string, for example
// "s|c|false|true" for scope s and cookie c. A change in one part makes another identity, so a
// renewed cookie resets the page even for the same account. The string contains the cookie itself.
QString PaymentsCenter::identity() const
{
    QString scope;
    try {
        scope = m_controller.scope();
    } catch (const core::FormatError &) {
        // A scope that cannot be formed counts as empty, so comparing identities never throws for
        // that reason.
        scope.clear();
    }
    return QStringList{scope, m_controller.siteClient().cookie().value_or(QString()),
                       m_controller.isExpired() ? QStringLiteral("true") : QStringLiteral("false"),
                       m_controller.isSessionVerified() ? QStringLiteral("true") : QStringLiteral("false")}
        .join(u'|');
}

QString PaymentsCenter::siteUrl() const
{
    return m_controller.settings().siteUrl;
}

bool PaymentsCenter::catalogOpen() const
{
    const Json &enabled = core::jsonMember(held(m_catalog), "enabled");
    return core::isTrue(enabled);
}

bool PaymentsCenter::isOperator() const
{
    const Json &me = core::jsonMember(held(m_dashboard), "me");
    const Json &flag = core::jsonMember(me, "operator");
    return core::isTrue(flag);
}

// Asked after a wait, before its reply is stored. The generation catches a newer load, identity()
// a session that changed before its signal was handled, and the sign-in test an account that may
// no longer pay. Callers test their QPointer first, as this reads members.
bool PaymentsCenter::valid(qint64 generation) const
{
    return generation == m_generation && identity() == m_identity && signedInForPayments();
}

bool PaymentsCenter::isCurrentRoute() const
{
    return !m_options.isCurrentRoute || m_options.isCurrentRoute();
}

// The first seven characters of the ISO date in UTC: "2026-10-05T08:00:00Z" gives "2026-10". Near
// midnight at a month's end this can differ from the local month.
QString PaymentsCenter::currentMonth() const
{
    return m_clock.currentDateTimeUtc().toString(Qt::ISODate).left(7);
}

void PaymentsCenter::setError(const std::exception_ptr &failure)
{
    m_error = core::failureMessage(failure, kFallbackFailure);
}

// Sends a GET to the official service. m_officialAccount is empty until a dashboard has been
// accepted, so the dashboard request itself names no account, while later usage, request and
// statement calls name the one it returned.
QCoro::Task<Json> PaymentsCenter::official(QString path) const
{
    std::optional<QString> account;
    if (!m_officialAccount.isEmpty())
        account = m_officialAccount;
    return m_controller.siteClient().officialRequest(siteUrl(), QStringLiteral("GET"), std::move(path),
                                                      std::move(account));
}

QCoro::Task<void> PaymentsCenter::fullLoad(bool first)
{
    // Refused while an action runs: raising the generation would make that action's result stale,
    // and action() clears m_busy only for a generation that still holds.
    if (isBusy())
        co_return;
    QPointer<PaymentsCenter> alive(this);
    const qint64 g = ++m_generation;
    m_error.clear();
    m_loading = true;
    announce();

    // QCoro tasks start when they are called, so the three loads overlap; the awaits further down
    // only collect them. Signed out, only the catalogue is fetched.
    QCoro::Task<void> catalog = loadCatalog(g);
    const bool signedIn = signedInForPayments();
    std::optional<QCoro::Task<void>> orders;
    std::optional<QCoro::Task<void>> official;
    if (signedIn) {
        // The first load asks for page 1; later ones pass no page and keep the one shown.
        orders.emplace(loadOrderPage(g, first ? std::optional<qint64>(1) : std::nullopt, true));
        official.emplace(officialLoad(g));
    }
    co_await std::move(catalog);
    if (orders)
        co_await std::move(*orders);
    if (official)
        co_await std::move(*official);
    // A load that was overtaken leaves m_loading set, because the newer load still needs the
    // progress bar and clears the flag itself.
    if (!alive || g != m_generation || identity() != m_identity)
        co_return;
    m_loading = false;
    announce();
    // The route's order is opened only after the first load, once, and only if its id has the form
    // isOrderId() accepts.
    if (first && signedInForPayments() && m_options.order && isOrderId(*m_options.order)) {
        // A named step: GCC 12 destroys a capturing lambda written inside a co_await twice.
        Step step = [this, id = *m_options.order](qint64 generation) { return fetchRouteOrder(generation, id); };
        co_await action(QStringLiteral("order"), std::move(step));
    }
}

QCoro::Task<void> PaymentsCenter::loadCatalog(qint64 g)
{
    QPointer<PaymentsCenter> alive(this);
    try {
        const PaymentService service(m_controller.siteClient(), siteUrl());
        Json catalog = co_await service.catalog();
        // Tests generation and identity rather than valid(), because the catalogue is also loaded
        // for a reader who is not signed in.
        if (!alive || g != m_generation || identity() != m_identity)
            co_return;
        m_catalog = std::move(catalog);
    } catch (...) {
        if (!alive || g != m_generation || identity() != m_identity)
            co_return;
        setError(std::current_exception());
    }
    announce();
}

// The form for callers that must carry on after a failure: it catches what loadOrderPageStep()
// throws and puts it in m_error. Inside action() the bare step is used, since action() does the
// catching.
QCoro::Task<void> PaymentsCenter::loadOrderPage(qint64 g, std::optional<qint64> page, bool reportFailure)
{
    QPointer<PaymentsCenter> alive(this);
    try {
        co_await loadOrderPageStep(g, page);
    } catch (...) {
        if (!alive || !valid(g) || !reportFailure)
            co_return;
        setError(std::current_exception());
        announce();
    }
}

QCoro::Task<void> PaymentsCenter::loadOrderPageStep(qint64 g, std::optional<qint64> page)
{
    QPointer<PaymentsCenter> alive(this);
    // Without a page the one last received is fetched again, or page 1 before there is one: with
    // page 3 shown, an empty argument asks for 3.
    const qint64 wanted = page.value_or(m_orderPage ? payments::orderPage(*m_orderPage).page : 1);
    const PaymentService service(m_controller.siteClient(), siteUrl());
    // Orders and wallet are fetched together and stored together, so the balance shown belongs to
    // the same refresh as the list. If either request fails, neither is replaced.
    auto [orders, wallet] = co_await core::whenBoth(service.orders(wanted), service.wallet());
    if (!alive || !valid(g))
        co_return;
    m_orderPage = std::move(orders);
    m_wallet = std::move(wallet);
    announce();
}

// Runs outside action(), so it sets m_officialLoading instead of m_busy and can overlap an action.
// The dashboard is dropped at the start, while usage and statement stay visible until the reply
// replaces them or a failure clears them.
QCoro::Task<void> PaymentsCenter::officialLoad(qint64 g)
{
    QPointer<PaymentsCenter> alive(this);
    m_officialLoading = true;
    m_officialError.clear();
    m_dashboard.reset();
    m_officialAccount.clear();
    announce();
    try {
        // Taken before the wait, so the reply is checked against the account that asked for it,
        // not one that signed in meanwhile.
        const QString accountId = m_controller.account() ? m_controller.account()->id : QString();
        Json reply = co_await official(QStringLiteral("/api/dashboard"));
        if (!alive)
            co_return;
        // Called before anything is stored: if it throws, the catch below reports the failure and
        // no part of the reply is kept.
        officialDashboard(reply, accountId);
        if (valid(g)) {
            m_officialAccount = core::jsonString(core::jsonMember(core::jsonMember(reply, "me"), "account_id"));
            const Json &usage = core::jsonMember(reply, "usage");
            m_usage = usage.is_null() ? Json::object() : usage;
            const Json &statement = core::jsonMember(reply, "statement");
            m_statement = statement.is_null() ? Json::object() : statement;
            const Json &month = core::jsonMember(m_statement.value(), "month");
            // The month field follows the statement that came with the dashboard, so the field and
            // the figures below it name the same month.
            if (!month.is_null())
                m_month = core::jsonScalarText(month);
            // Moved last, because the usage, statement and month references above may point into
            // the reply.
            m_dashboard = std::move(reply);
        }
    } catch (...) {
        if (!alive)
            co_return;
        if (valid(g)) {
            m_officialError = core::failureMessage(std::current_exception(), kFallbackFailure);
            m_usage.reset();
            m_statement.reset();
        }
    }
    if (valid(g))
        m_officialLoading = false;
    announce();
}

// Runs one step at a time. A call made while another step runs, or without a payment sign-in,
// returns silently, so callers cannot tell a refusal from a finished step. The step gets the
// generation current at the start and reports failure by throwing.
QCoro::Task<void> PaymentsCenter::action(QString key, Step step)
{
    if (isBusy() || !signedInForPayments())
        co_return;
    QPointer<PaymentsCenter> alive(this);
    const qint64 g = m_generation;
    m_busy = key;
    m_error.clear();
    announce();
    try {
        co_await step(g);
    } catch (...) {
        if (alive && valid(g))
            setError(std::current_exception());
    }
    if (!alive)
        co_return;
    // With a stale generation the key is left alone: controllerChanged() has cleared it already,
    // and m_busy may now belong to a newer action.
    if (valid(g))
        m_busy.clear();
    announce();
}

QCoro::Task<void> PaymentsCenter::fetchRouteOrder(qint64 g, QString id)
{
    QPointer<PaymentsCenter> alive(this);
    const PaymentService service(m_controller.siteClient(), siteUrl());
    Json order = co_await service.order(id);
    if (!alive || !valid(g))
        co_return;
    m_currentOrder = std::move(order);
    announce();
    co_await refreshCurrent(g);
}

// The product's id serves as the busy key.
QCoro::Task<void> PaymentsCenter::topUp(Json product)
{
    const QString key = core::jsonScalarText(core::jsonMember(product, "id"));
    return action(key, [this, product](qint64 g) { return topUpStep(g, product); });
}

QCoro::Task<void> PaymentsCenter::topUpStep(qint64 g, Json product)
{
    QPointer<PaymentsCenter> alive(this);
    const QString productId = core::jsonScalarText(core::jsonMember(product, "id"));
    // The key is kept until createOrder() succeeds. If the reply is lost, a second try for this
    // product sends the same key instead of asking under a new one; after a success the key is
    // removed, so the next purchase gets its own.
    QString requestKey = m_requestKeys.value(productId);
    if (requestKey.isEmpty()) {
        requestKey = core::newTurnId(m_clock);
        m_requestKeys.insert(productId, requestKey);
    }
    const PaymentService service(m_controller.siteClient(), siteUrl());
    Json order = co_await service.createOrder(productId, requestKey);
    if (!alive || !valid(g))
        co_return;
    m_requestKeys.remove(productId);
    m_currentOrder = order;
    announce();
    std::exception_ptr payFailure;
    try {
        co_await pay(g, order);
    } catch (...) {
        // The order already exists when paying fails, so the list is reloaded first to show it.
        // Rethrowing last also makes the payment failure win in m_error over a failure of that
        // reload.
        payFailure = std::current_exception();
    }
    if (!alive || !valid(g))
        co_return;
    co_await loadOrderPage(g, 1, true);
    if (payFailure)
        std::rethrow_exception(payFailure);
}

QCoro::Task<void> PaymentsCenter::payCurrent()
{
    if (!m_currentOrder)
        co_return;
    // Named, as every step awaited here, for the reason given in fullLoad.
    Step step = [this, order = *m_currentOrder](qint64 g) { return pay(g, order); };
    co_await action(QStringLiteral("pay"), std::move(step));
}

// Asks for the checkout link, opens it and starts polling. The order becomes the current one only
// after checkout() succeeded, and polling starts only after the launch did, with the count back at
// 0. Failures go up to the caller.
QCoro::Task<void> PaymentsCenter::pay(qint64 g, Json order)
{
    if (!valid(g))
        co_return;
    QPointer<PaymentsCenter> alive(this);
    const PaymentService service(m_controller.siteClient(), siteUrl());
    const Json checkout = co_await service.checkout(order);
    if (!alive || !valid(g))
        co_return;
    m_currentOrder = order;
    announce();
    if (!m_options.launcher)
        throw core::ApiFailure(QStringLiteral("无法打开支付宝收银台，请检查系统浏览器后重试"));
    const AlipayCheckoutLauncher launcher(*m_options.launcher, m_controller.siteClient().settings());
    co_await launcher.launch(core::jsonString(core::jsonMember(checkout, "url")));
    if (!alive || !valid(g))
        co_return;
    m_pollCount = 0;
    schedule();
}

QCoro::Task<void> PaymentsCenter::refresh()
{
    QPointer<PaymentsCenter> alive(this);
    Step step = [this](qint64 g) { return refreshCurrent(g); };
    co_await action(QStringLiteral("refresh"), std::move(step));
    // Scheduled even when the action failed or was refused, so one bad reply does not end the
    // polling. After a success refreshCurrent() has scheduled too; schedule() cancels first, so
    // only one timer remains.
    if (alive)
        schedule();
}

QCoro::Task<void> PaymentsCenter::inspect(Json order)
{
    // The same test as in action(), made earlier because the current order is replaced before
    // refresh() reaches it. Without it a click during a running step would swap the order that
    // step works on.
    if (isBusy() || !signedInForPayments())
        co_return;
    m_currentOrder = std::move(order);
    m_pollCount = 0;
    announce();
    co_await refresh();
}

QCoro::Task<void> PaymentsCenter::refreshCurrent(qint64 g)
{
    if (!m_currentOrder)
        co_return;
    QPointer<PaymentsCenter> alive(this);
    const QString id = core::jsonScalarText(core::jsonMember(*m_currentOrder, "id"));
    const PaymentService service(m_controller.siteClient(), siteUrl());
    Json order = co_await service.refresh(id);
    if (!alive || !valid(g))
        co_return;
    m_currentOrder = std::move(order);
    announce();
    // The list and the wallet are fetched again, as a payment just confirmed changes both.
    co_await loadOrderPageStep(g, std::nullopt);
    if (alive && valid(g))
        schedule();
}

QCoro::Task<void> PaymentsCenter::reloadOrders(std::optional<qint64> page)
{
    return action(QStringLiteral("history"), [this, page](qint64 g) { return loadOrderPageStep(g, page); });
}

QCoro::Task<void> PaymentsCenter::loadMoreUsage()
{
    return action(QStringLiteral("usage"), [this](qint64 g) { return usageStep(g); });
}

// Appends the next page to the records held. With 20 records held and 20 received, the result has
// 40 and the new page's other members, among them the next_cursor for the following call.
QCoro::Task<void> PaymentsCenter::usageStep(qint64 g)
{
    QPointer<PaymentsCenter> alive(this);
    const QString cursor = core::jsonScalarText(core::jsonMember(held(m_usage), "next_cursor"));
    Json page = co_await official(QStringLiteral("/api/usage?cursor=") + core::uriComponent(cursor));
    if (!alive || !valid(g))
        co_return;
    Json items = core::jsonRows(core::jsonMember(held(m_usage), "items"));
    for (const Json &item : core::jsonRows(core::jsonMember(page, "items")))
        items.push_back(item);
    Json merged = core::jsonMap(page);
    merged["items"] = std::move(items);
    m_usage = std::move(merged);
    announce();
}

QCoro::Task<void> PaymentsCenter::showRequest(QString requestId)
{
    // This function is no coroutine, so it must return a task: an id that is not accepted gets one
    // that is already finished, with no error shown.
    if (!isRequestId(requestId))
        return []() -> QCoro::Task<void> { co_return; }();
    return action(QStringLiteral("request"), [this, requestId](qint64 g) { return requestStep(g, requestId); });
}

QCoro::Task<void> PaymentsCenter::requestStep(qint64 g, QString requestId)
{
    QPointer<PaymentsCenter> alive(this);
    const Json detail = co_await official(QStringLiteral("/api/requests/") + core::uriComponent(requestId));
    if (!alive || !valid(g) || !m_showDetail)
        co_return;
    // The action stays busy while the dialog shows.
    co_await m_showDetail(requestDetailLines(requestId, detail));
}

QCoro::Task<void> PaymentsCenter::queryMonth()
{
    return action(QStringLiteral("month"), [this](qint64 g) { return monthStep(g); });
}

QCoro::Task<void> PaymentsCenter::monthStep(qint64 g)
{
    const QString month = m_month;
    // Checked before the request goes out; the exception reaches action(), which shows its text as
    // m_error.
    if (!isStatementMonth(month, currentMonth()))
        throw core::ApiFailure(QStringLiteral("请输入有效的账单月份，例如 2026-10"));
    QPointer<PaymentsCenter> alive(this);
    Json statement = co_await official(QStringLiteral("/api/statements/monthly?month=") + core::uriComponent(month));
    if (!alive || !valid(g))
        co_return;
    m_statement = std::move(statement);
    announce();
}

// Replaces the timer with a new one if the current order is pending. With a limit of 6 and 10
// seconds between polls, automatic checks end about a minute after payment, plus request time;
// once m_pollCount is 6 no timer is set.
void PaymentsCenter::schedule()
{
    cancelPoll();
    const bool pending = m_currentOrder && core::isText(core::jsonMember(*m_currentOrder, "status"), "pending");
    if (!pending || m_pollCount >= kPollLimit || !signedInForPayments())
        return;
    m_pollTimer = m_clock.callAfter(std::chrono::seconds(kPollSeconds), this, [this] { pollFired(); });
}

void PaymentsCenter::cancelPoll()
{
    if (m_pollTimer)
        delete m_pollTimer.data();
    m_pollTimer = nullptr;
}

void PaymentsCenter::pollFired()
{
    // Forgotten before refresh(), which can reach schedule() and cancelPoll() at once when its
    // action is refused; otherwise they would delete the timer whose callback is still running. A
    // poll that fires in the background sets no new timer; lifecycleChanged() picks the order up
    // on return.
    m_pollTimer = nullptr;
    if (!m_resumed || !isCurrentRoute())
        return;
    ++m_pollCount;
    refresh();
}

void PaymentsCenter::controllerChanged()
{
    const QString now = identity();
    // The session's signals also come for changes that leave the identity as it was; those must
    // not empty the page.
    if (now == m_identity)
        return;
    m_identity = now;
    // From here on replies to the old identity's requests fail their generation test. m_busy has
    // to be cleared before fullLoad(), which would refuse to run otherwise. The catalogue stays
    // until the new one arrives.
    ++m_generation;
    cancelPoll();
    m_requestKeys.clear();
    m_currentOrder.reset();
    m_orderPage.reset();
    m_wallet.reset();
    m_dashboard.reset();
    m_usage.reset();
    m_statement.reset();
    m_officialAccount.clear();
    m_busy.clear();
    m_error.clear();
    m_officialError.clear();
    m_officialLoading = false;
    emit identityReset();
    announce();
    fullLoad(false);
}

void PaymentsCenter::lifecycleChanged()
{
    // Nothing shown depends on it: no changed(), so a window closing over the page (which
    // reports it as gone from the foreground) does not rebuild the page mid-destruction.
    m_resumed = m_foreground && m_active;
    cancelPoll();
    if (!m_resumed || !signedInForPayments() || !isCurrentRoute())
        return;
    // Coming back gives a full set of polls again. An order not yet paid is checked at once, which
    // is what a return from the browser's checkout needs; otherwise the whole page is loaded anew.
    m_pollCount = 0;
    if (m_currentOrder && !core::isText(core::jsonMember(*m_currentOrder, "status"), "paid"))
        refresh();
    else
        fullLoad(false);
}

} // namespace payments

#include "moc_payments_center.cpp"
