#pragma once

#include "admin/service/management_service.h"
#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class QVBoxLayout;

namespace payments {

class AdminActionRunner;

// The management terminal's payment collection: the switch that opens online payment, the
// catalogue of top-up products, the server's payment readiness, and the payment orders with a
// per-order query of the gateway. Loads at once; edits live in the panel until saved.
class PaymentAdmin : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kProductLimit = 20;

    explicit PaymentAdmin(admin::ManagementService api, QWidget *parent = nullptr);

    AdminActionRunner &runner() const { return *m_runner; }
    const core::Json &paymentSettings() const { return m_settings; }
    const core::Json &products() const { return m_products; }
    const core::Json &orders() const { return m_orders; }
    bool onlinePayments() const { return m_enabled; }
    const QString &statusFilter() const { return m_status; }

    QCoro::Task<void> load();
    QCoro::Task<void> save();
    QCoro::Task<void> chooseStatus(QString status);
    QCoro::Task<void> queryOrder(QString orderId);
    void addProduct();
    void removeProduct(int index);

private:
    QCoro::Task<void> loadStep(qint64 generation);
    QCoro::Task<void> history(qint64 page);
    QCoro::Task<void> queryStep(qint64 generation, QString orderId);
    QCoro::Task<void> saveStep(qint64 generation, core::Json body);
    void render();
    QWidget *settingsSection();
    QWidget *ordersSection();
    QWidget *productCard(int index);

    admin::ManagementService m_api;
    AdminActionRunner *m_runner;
    bool m_enabled = false;
    QString m_status;
    core::Json m_settings = core::Json::object();
    core::Json m_orders = core::Json::object();
    core::Json m_products = core::Json::array();
    QVBoxLayout *m_layout = nullptr;
};

} // namespace payments
