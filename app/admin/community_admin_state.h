#pragma once

#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace platform {
class FileDialogs;
}

namespace core {
class Session;
}

namespace admin {

// One check of a deletion request's clean-up list.
struct ChecklistItem
{
    const char *key;
    const char *label;
};

// The community workbench of one site, account, administrator session and path: the list of
// closed-test applications ("/admin/play-testing") or account-deletion requests
// ("/admin/account-deletions") with its filter and pages, the registration and invitation
// settings, the invitation preview and sending, and the deletion requests' status with their
// clean-up ticks and typed receipts. Ticks and typed receipts live only here. One action runs at
// a time; a 401 or 403 drops everything loaded. Requests go to the site address the state began
// with, never to a later one.
class CommunityAdminState : public QObject
{
    Q_OBJECT

public:
    using Action = std::function<QCoro::Task<void>()>;

    static constexpr int kResolutionMinimum = 10;

    CommunityAdminState(core::Session &controller, QString path,
                        std::shared_ptr<platform::FileDialogs> dialogs, QObject *parent = nullptr);
    ~CommunityAdminState() override;

    static const QList<ChecklistItem> &checklist();
    // The filter values of a mode, in the order offered, and their texts.
    static QStringList filters(bool playTesting);
    static QString statusText(bool playTesting, const QString &status);

    bool playTesting() const { return m_playTesting; }
    const QString &path() const { return m_path; }
    const QString &filter() const;
    const QString &error() const { return m_error; }
    const QString &notice() const { return m_notice; }
    bool busy() const { return m_busy; }
    bool loaded() const { return m_loaded; }
    const core::Json &list() const { return m_list; }
    core::Json items() const;
    // The list's "page" as an integer, 1 when absent.
    int page() const;
    // The list's "totalPages", 1 when absent.
    int totalPages() const;
    QString total() const;
    const core::Json &preview() const { return m_preview; }
    QString previewId() const;
    const QString &pendingDelete() const { return m_pendingDelete; }
    const QString &savedInvitationLink() const { return m_savedInvitationLink; }
    bool registrationOpen() const { return m_registrationOpen; }
    bool publicationConfirmed() const { return m_publicationConfirmed; }
    bool sendConfirmed() const { return m_sendConfirmed; }

    // The four text fields; set by typing, replaced by loads and previews.
    const QString &search() const { return m_search; }
    const QString &joinLink() const { return m_joinLink; }
    const QString &invitationLink() const { return m_invitationLink; }
    const QString &previewLink() const { return m_previewLink; }
    void setSearch(const QString &text) { m_search = text; }
    void setJoinLink(const QString &text);
    void setInvitationLink(const QString &text) { m_invitationLink = text; }
    void setPreviewLink(const QString &text);

    QString resolution(const QString &id) const { return m_resolutions.value(id); }
    void setResolution(const QString &id, const QString &text) { m_resolutions.insert(id, text); }
    bool ticked(const QString &id, const QString &key) const { return m_ticks.value(id).contains(key); }
    void setTicked(const QString &id, const QString &key, bool on);

    void setRegistrationOpen(bool on);
    void setPublicationConfirmed(bool on);
    void setSendConfirmed(bool on);
    void setPendingDelete(const QString &id);
    void closePreview();

    // What the buttons allow.
    bool canSaveInvitationLink() const;
    bool canSaveSettings() const;
    bool canSavePreviewLink() const;
    bool canSend() const;
    // Completion of a processing deletion request: the account is gone, all eight ticks, a
    // trimmed receipt of at least ten characters.
    bool canComplete(const core::Json &item) const;
    // The request is pending or processing and its due date passed.
    bool overdue(const core::Json &item) const;
    static bool previewSendable(const core::Json &preview);
    static QString deliveryStatus(const core::Json &item);

    // Runs one action under the busy flag; a press while busy is dropped.
    QCoro::Task<void> run(Action action);
    QString query(int page) const;

    // The actions, each meant for run().
    QCoro::Task<void> load(int page);
    QCoro::Task<void> chooseFilter(QString filter);
    QCoro::Task<void> update(core::Json item, QString status);
    QCoro::Task<void> inspect(QString id);
    QCoro::Task<void> saveLink(bool fromPreview);
    QCoro::Task<void> saveSettings();
    QCoro::Task<void> send();
    QCoro::Task<void> deleteApplication(QString id);
    QCoro::Task<void> exportAddresses();

signals:
    void changed();
    // The text fields were replaced by a load or a preview.
    void fieldsReplaced();

private:
    QCoro::Task<core::Json> request(QString path, std::optional<core::Json> body = {},
                                    QString method = QStringLiteral("POST"));
    void dropLoaded();

    core::Session &m_controller;
    QString m_path;
    bool m_playTesting = false;
    std::shared_ptr<platform::FileDialogs> m_dialogs;
    QString m_origin;
    mutable QString m_filter;
    QString m_search;
    QString m_joinLink;
    QString m_invitationLink;
    QString m_previewLink;
    QHash<QString, QString> m_resolutions;
    QHash<QString, QSet<QString>> m_ticks;
    QString m_error;
    QString m_notice;
    QString m_savedInvitationLink;
    QString m_pendingDelete;
    core::Json m_list = core::Json::object();
    core::Json m_preview = core::Json::object();
    bool m_busy = false;
    bool m_loaded = false;
    bool m_registrationOpen = false;
    bool m_publicationConfirmed = false;
    bool m_sendConfirmed = false;
};

} // namespace admin
