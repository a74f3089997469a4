#pragma once

#include "payments/payments_center.h"

#include <QPointer>
#include <QWidget>

class QLineEdit;
class QVBoxLayout;

namespace core {
class AppContext;
}

namespace site_shell {
class NativeSiteShell;
class SiteModalLayer;
}

namespace payments {

class OfficialTtsHistory;

struct PaymentsPageConfig
{
    std::function<void(const QString &path)> onNavigate;
    std::optional<QString> order;
    // The system's when null.
    const core::Clock *clock = nullptr;
    QTimeZone zone = QTimeZone::systemTimeZone();
};

// The payment centre on "/payments": the wallet, the current order, the top-up products, the
// order list, the speech bill, the official models and their usage bill, and for an operator
// the slot of the service's administration.
class PaymentsPage : public QWidget
{
    Q_OBJECT

public:
    PaymentsPage(core::AppContext &context, core::Session &controller, PaymentsPageConfig config,
                 QWidget *parent = nullptr);
    ~PaymentsPage() override;

    PaymentsCenter &centre() const { return *m_centre; }
    site_shell::NativeSiteShell *shell() const { return m_shell; }
    // Where the operator's administration panel goes; empty until one is placed.
    QWidget *operatorSlot() const { return m_operatorSlot; }
    // The official account the slot's content belongs to, "" when empty.
    const QString &operatorAccount() const { return m_operatorAccount; }

private:
    void render();
    void renderAccount(QVBoxLayout *layout);
    void renderOfficial(QVBoxLayout *layout);
    void updateOperatorSlot();
    QCoro::Task<void> showDetail(QStringList lines);
    void closeDetail();

    core::AppContext &m_context;
    core::Session &m_controller;
    PaymentsPageConfig m_config;
    PaymentsCenter *m_centre = nullptr;
    site_shell::NativeSiteShell *m_shell = nullptr;
    QWidget *m_top = nullptr;
    QWidget *m_account = nullptr;
    OfficialTtsHistory *m_speech = nullptr;
    QWidget *m_official = nullptr;
    QWidget *m_operatorSlot = nullptr;
    QString m_operatorAccount;
    QLineEdit *m_month = nullptr;
    QPointer<site_shell::SiteModalLayer> m_detail;
};

} // namespace payments
