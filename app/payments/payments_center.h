#pragma once

#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <functional>
#include <optional>

class QTimer;

namespace core {
class Clock;
class Session;
class WindowLifecycle;
}

namespace platform {
class UrlLauncher;
}

namespace payments {

struct PaymentsCenterOptions
{
    // The route's "order" query.
    std::optional<QString> order;
    // Opens checkout links; nothing opens without one.
    platform::UrlLauncher *launcher = nullptr;
    // Foreground and activity of the window; unknown counts as resumed.
    core::WindowLifecycle *lifecycle = nullptr;
    // Whether the page is the topmost route; true when unset.
    std::function<bool()> isCurrentRoute;
    // The system's when null.
    const core::Clock *clock = nullptr;
    // Where creation times are shown.
    QTimeZone zone = QTimeZone::systemTimeZone();
};

// The payment centre's state: the account's wallet, catalogue, orders and current order, the
// official service's dashboard, usage and monthly statement, and the one user action that may
// run at a time. Every wait notes the generation and applies its result only while the
// generation, the identity and the payment sign-in still hold. Emits changed() after each change.
class PaymentsCenter : public QObject
{
    Q_OBJECT

public:
    static constexpr int kPollLimit = 6;
    static constexpr int kPollSeconds = 10;

    // Shows the request detail's lines; completes when the dialog closed.
    using ShowDetail = std::function<QCoro::Task<void>(QStringList lines)>;

    PaymentsCenter(core::Session &controller, PaymentsCenterOptions options, QObject *parent = nullptr);
    ~PaymentsCenter() override;

    // Starts listening and the first full load.
    void start();
    void setShowDetail(ShowDetail show) { m_showDetail = std::move(show); }

    bool signedInForPayments() const;
    QString identity() const;
    QString siteUrl() const;
    const core::Clock &clock() const { return m_clock; }
    const QTimeZone &zone() const { return m_options.zone; }

    qint64 generation() const { return m_generation; }
    const QString &busy() const { return m_busy; }
    bool isBusy() const { return !m_busy.isEmpty(); }
    const QString &error() const { return m_error; }
    bool loading() const { return m_loading; }
    bool officialLoading() const { return m_officialLoading; }
    const QString &officialError() const { return m_officialError; }
    bool resumed() const { return m_resumed; }
    int pollCount() const { return m_pollCount; }
    bool polling() const { return m_pollTimer != nullptr; }

    const std::optional<core::Json> &catalog() const { return m_catalog; }
    const std::optional<core::Json> &orderPage() const { return m_orderPage; }
    const std::optional<core::Json> &wallet() const { return m_wallet; }
    const std::optional<core::Json> &dashboard() const { return m_dashboard; }
    const std::optional<core::Json> &usage() const { return m_usage; }
    const std::optional<core::Json> &statement() const { return m_statement; }
    const std::optional<core::Json> &currentOrder() const { return m_currentOrder; }
    const QString &officialAccount() const { return m_officialAccount; }
    const QString &month() const { return m_month; }
    void setMonth(const QString &month) { m_month = month; }
    // The request key held for a product, "" when none.
    QString requestKey(const QString &productId) const { return m_requestKeys.value(productId); }
    bool catalogOpen() const;
    // The dashboard names its reader an operator of the official service.
    bool isOperator() const;

    // The page's operations; none throws.
    QCoro::Task<void> fullLoad(bool first = false);
    QCoro::Task<void> officialLoad(qint64 generation);
    QCoro::Task<void> reloadOfficial() { return officialLoad(m_generation); }
    QCoro::Task<void> topUp(core::Json product);
    QCoro::Task<void> payCurrent();
    // "核对支付结果", the poll and resumption.
    QCoro::Task<void> refresh();
    // "查看并核对": the order becomes the current one, polled afresh.
    QCoro::Task<void> inspect(core::Json order);
    // "刷新订单与余额" and the pager; none keeps the current page.
    QCoro::Task<void> reloadOrders(std::optional<qint64> page = {});
    QCoro::Task<void> loadMoreUsage();
    QCoro::Task<void> showRequest(QString requestId);
    QCoro::Task<void> queryMonth();

signals:
    void changed();
    // Another account or session: what showed the old one's data closes.
    void identityReset();

private:
    using Step = std::function<QCoro::Task<void>(qint64 generation)>;

    bool valid(qint64 generation) const;
    QCoro::Task<void> action(QString key, Step step);
    QCoro::Task<void> loadCatalog(qint64 generation);
    QCoro::Task<void> loadOrderPage(qint64 generation, std::optional<qint64> page, bool reportFailure);
    QCoro::Task<void> loadOrderPageStep(qint64 generation, std::optional<qint64> page);
    QCoro::Task<void> fetchRouteOrder(qint64 generation, QString id);
    QCoro::Task<void> topUpStep(qint64 generation, core::Json product);
    QCoro::Task<void> pay(qint64 generation, core::Json order);
    QCoro::Task<void> refreshCurrent(qint64 generation);
    QCoro::Task<void> usageStep(qint64 generation);
    QCoro::Task<void> requestStep(qint64 generation, QString requestId);
    QCoro::Task<void> monthStep(qint64 generation);
    QCoro::Task<core::Json> official(QString path) const;
    void schedule();
    void cancelPoll();
    void pollFired();
    void controllerChanged();
    void lifecycleChanged();
    bool isCurrentRoute() const;
    QString currentMonth() const;
    void setError(const std::exception_ptr &failure);
    void announce() { emit changed(); }

    core::Session &m_controller;
    PaymentsCenterOptions m_options;
    const core::Clock &m_clock;
    ShowDetail m_showDetail;
    QString m_identity;
    qint64 m_generation = 0;
    QString m_busy;
    QString m_error;
    bool m_loading = true;
    bool m_officialLoading = false;
    QString m_officialError;
    // The window's last reports; leaving for the browser takes the focus, not the foreground.
    bool m_foreground = true;
    bool m_active = true;
    bool m_resumed = true;
    int m_pollCount = 0;
    std::optional<core::Json> m_catalog;
    std::optional<core::Json> m_orderPage;
    std::optional<core::Json> m_wallet;
    std::optional<core::Json> m_dashboard;
    std::optional<core::Json> m_usage;
    std::optional<core::Json> m_statement;
    std::optional<core::Json> m_currentOrder;
    QHash<QString, QString> m_requestKeys;
    QString m_officialAccount;
    QString m_month;
    QPointer<QTimer> m_pollTimer;
    bool m_started = false;
};

} // namespace payments
