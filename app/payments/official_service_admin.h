#pragma once

#include "core/json.h"
#include "payments/official_admin_form.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace providers {
class CollapsibleSection;
}

namespace site_shell {
class SiteLabel;
class SiteSwitch;
}

namespace payments {

class AdminActionRunner;
class OfficialRequestChannel;

// The editor of the site's hosted model service: provider and key, model, token prices, the
// DeepSeek tool prices, limits and flags, and the manual reconciliation of requests whose cost
// is still open. Loads nothing until its tile is first opened; every request goes through the
// channel its host gives, for the one account it was made for.
class OfficialServiceAdmin : public QWidget
{
    Q_OBJECT

public:
    // The host's refresh of its own figures, awaited after a save or reconciliation.
    using OnUsage = std::function<QCoro::Task<void>()>;
    using OnNavigate = std::function<void(const QString &path)>;

    OfficialServiceAdmin(std::shared_ptr<OfficialRequestChannel> client, QString siteUrl, QString account,
                         OnUsage onUsage, OnNavigate onNavigate, QWidget *parent = nullptr);
    ~OfficialServiceAdmin() override;

    const QString &account() const { return m_account; }
    AdminActionRunner &runner() const { return *m_runner; }
    providers::CollapsibleSection *tile() const { return m_tile; }
    const core::Json &settings() const { return m_settings; }
    const core::Json &edited() const { return m_edited; }
    const core::Json &pending() const { return m_pending; }
    // The field of a key ("model", a limit, a rate or "deepseek:<key>"); null for others.
    QLineEdit *field(const QString &key) const { return m_fields.value(key); }
    // The proof field of a pending request, null before it was first shown.
    QLineEdit *proof(const QString &requestId) const { return m_proofs.value(requestId); }
    QLineEdit *newKey() const { return m_newKey; }

    QCoro::Task<void> load();
    QCoro::Task<void> save();
    QCoro::Task<void> reconcile(core::Json record);
    QCoro::Task<void> refreshUsage();

private:
    QCoro::Task<core::Json> api(QString name, QString method = QStringLiteral("GET"),
                                std::optional<core::Json> body = std::nullopt);
    QCoro::Task<void> loadStep(qint64 generation);
    QCoro::Task<void> saveStep(qint64 generation, core::Json body);
    QCoro::Task<void> reconcileStep(qint64 generation, core::Json body);
    QCoro::Task<void> usageStep();
    void apply(const core::Json &settings);
    void commitFields(const core::Json &settings, OfficialAdminFields fields);
    void setPending(const core::Json &items);

    QWidget *buildEditor();
    QWidget *field(const QString &key, const QString &label, bool decimal);
    void syncProviders();
    void chooseProvider(int index);
    void syncControls();
    void renderPending();
    void renderState();

    std::shared_ptr<OfficialRequestChannel> m_client;
    QString m_siteUrl;
    QString m_account;
    OnUsage m_onUsage;
    OnNavigate m_onNavigate;
    AdminActionRunner *m_runner;

    core::Json m_settings = core::Json::object();
    core::Json m_edited = core::Json::object();
    core::Json m_pending = core::Json::array();
    QHash<QString, ShownAmount> m_amounts;
    QHash<QString, QLineEdit *> m_fields;
    QHash<QString, QLineEdit *> m_proofs;
    QString m_providerIdentity;

    providers::CollapsibleSection *m_tile = nullptr;
    QProgressBar *m_progress = nullptr;
    site_shell::SiteLabel *m_error = nullptr;
    site_shell::SiteLabel *m_notice = nullptr;
    QPushButton *m_reload = nullptr;
    QPushButton *m_usage = nullptr;
    QWidget *m_editor = nullptr;
    QComboBox *m_provider = nullptr;
    QCheckBox *m_replaceKey = nullptr;
    QWidget *m_keyRow = nullptr;
    QLineEdit *m_newKey = nullptr;
    QCheckBox *m_deleteKey = nullptr;
    site_shell::SiteSwitch *m_deepseek = nullptr;
    QList<QCheckBox *> m_flags;
    QPushButton *m_save = nullptr;
    site_shell::SiteLabel *m_noPending = nullptr;
    QWidget *m_pendingBox = nullptr;
    // Controls of the pending blocks, disabled while busy.
    QList<QPointer<QWidget>> m_pendingControls;
};

} // namespace payments
