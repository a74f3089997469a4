#pragma once

#include "admin/service/management_service.h"
#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace core {
class WindowLifecycle;
}

namespace admin {

// The mail campaigns of one administrator session: the recipient search with its hand-picked
// selection (kept across pages, searches and roles), the mail being written, its previews and
// sending, the campaigns' progress and the open campaign's delivery detail. The site renders and
// delivers; this only composes and confirms. One action runs at a time; a progress poll reads
// beside it without blocking the fields.
class MailCampaignState : public QObject
{
    Q_OBJECT

public:
    // Shows a preview and answers whether to send it.
    using PreviewConfirm = std::function<QCoro::Task<bool>(core::Json preview)>;
    // Asks whether to stop the rest of a campaign.
    using CancelConfirm = std::function<QCoro::Task<bool>(core::Json campaign)>;
    using Action = std::function<QCoro::Task<void>(int generation)>;

    static constexpr int kDetailPageSize = 20;
    static constexpr std::chrono::milliseconds kPollInterval{5000};

    explicit MailCampaignState(ManagementService service, QObject *parent = nullptr);
    ~MailCampaignState() override;

    void setPreviewConfirm(PreviewConfirm confirm) { m_previewConfirm = std::move(confirm); }
    void setCancelConfirm(CancelConfirm confirm) { m_cancelConfirm = std::move(confirm); }
    // Follows lifecycle's foreground (none: always in the foreground).
    void setLifecycle(core::WindowLifecycle *lifecycle);
    // Starts the progress poll and the first refresh.
    void start(std::chrono::milliseconds pollInterval = kPollInterval);

    static QString statusText(const QString &status);
    // current + " / " + total, total read as 1 below 1.
    static QString pageText(int current, int total);

    const QString &subject() const { return m_subject; }
    const QString &body() const { return m_body; }
    const QString &actionUrl() const { return m_actionUrl; }
    const QString &actionLabel() const { return m_actionLabel; }
    const QString &search() const { return m_search; }
    void setSubject(const QString &text) { m_subject = text; }
    void setBody(const QString &text) { m_body = text; }
    void setActionUrl(const QString &text) { m_actionUrl = text; }
    void setActionLabel(const QString &text) { m_actionLabel = text; }
    void setSearch(const QString &text) { m_search = text; }

    const QString &mode() const { return m_mode; }
    bool filtered() const { return m_mode == u"filtered"; }
    void setMode(const QString &mode);
    const QString &role() const { return m_role; }

    // The ticked users by id, in the order of ticking.
    const core::Json &selected() const { return m_selected; }
    bool isSelected(const QString &id) const;
    void setSelected(const core::Json &user, bool on);
    void unselect(const QString &id);

    core::Json recipientItems() const;
    QString recipientsTotal() const;
    int recipientsPages() const;
    int recipientsPage() const { return m_recipientsPage; }
    const core::Json &detail() const { return m_detail; }
    int detailPage() const { return m_detailPage; }
    // The open detail's campaign "total" over twenty, rounded up.
    int detailPages() const;
    const core::Json &campaigns() const { return m_campaigns; }

    const QString &error() const { return m_error; }
    const QString &notice() const { return m_notice; }
    bool busy() const { return m_busy; }
    bool configured() const { return m_configured; }
    bool resumed() const { return m_resumed; }
    const QString &requestId() const { return m_requestId; }

    // The campaign as it would be previewed now.
    core::Json campaignBody() const;

    // One action at a time: a start while busy is dropped; a failure lands in the error line.
    QCoro::Task<void> run(Action action);

    // The user's actions, each through run().
    QCoro::Task<void> refresh();
    QCoro::Task<void> searchRecipients();
    QCoro::Task<void> chooseRole(QString role);
    QCoro::Task<void> showRecipientsPage(int page);
    QCoro::Task<void> loadDetail(QString campaignId, int page = 1);
    QCoro::Task<void> prepare();
    QCoro::Task<void> cancel(core::Json campaign);

    // One turn of the progress poll.
    void poll();

signals:
    void changed();

private:
    struct Snapshot
    {
        core::Json list;
        core::Json recipients;
        std::optional<core::Json> detail;
    };

    QCoro::Task<core::Json> request(QString method, QString path, std::optional<core::Json> body = std::nullopt);
    QCoro::Task<Snapshot> read();
    void apply(const Snapshot &snapshot);
    QCoro::Task<void> refreshTurn(int generation);
    QCoro::Task<void> detailTurn(QString id, int page, int generation);
    QCoro::Task<void> prepareTurn(int generation);
    QCoro::Task<void> cancelTurn(QString id, int generation);
    QCoro::Task<void> pollTurn(int generation);
    QCoro::Task<void> reloadCampaigns(int generation);
    bool current(int generation) const { return m_generation == generation; }

    ManagementService m_service;
    PreviewConfirm m_previewConfirm;
    CancelConfirm m_cancelConfirm;
    QPointer<core::WindowLifecycle> m_lifecycle;
    QTimer m_pollTimer;

    QString m_subject;
    QString m_body;
    QString m_actionUrl;
    QString m_actionLabel = QStringLiteral("查看详情");
    QString m_search;
    core::Json m_selected = core::Json::object();
    core::Json m_recipients = core::Json::object();
    core::Json m_detail = core::Json::object();
    core::Json m_campaigns = core::Json::array();
    QString m_mode = QStringLiteral("selected");
    QString m_role = QStringLiteral("all");
    QString m_error;
    QString m_notice;
    QString m_fingerprint;
    QString m_requestId;
    bool m_busy = false;
    bool m_polling = false;
    bool m_configured = false;
    bool m_resumed = true;
    int m_generation = 0;
    int m_recipientsPage = 1;
    int m_detailPage = 1;
};

} // namespace admin
