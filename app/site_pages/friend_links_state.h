#pragma once

#include "core/async.h"
#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace core {
class Session;
class SiteRepository;
}

namespace site_pages {

// What the friend-link page shows on "/friend-links" (the directory) and "/friend-links/apply"
// (the application form with the account's own applications): the loaded rows, the error and
// notice lines, the six field texts with their draft on the device, and the discovery and
// submission requests. An expired session counts as a guest here. Results that a newer load,
// an account or site change or the page's end overtook are dropped.
class FriendLinksPageState : public QObject
{
    Q_OBJECT

public:
    struct Hooks
    {
        // Opens the sign-in dialog.
        std::function<void()> signIn;
        // Reads a draft of the device store; the controller's storage when empty.
        std::function<QCoro::Task<QString>(QString key)> readDraft;
    };

    FriendLinksPageState(core::Session &controller, QString path, Hooks hooks = {},
                         QObject *parent = nullptr);
    ~FriendLinksPageState() override;

    // Starts listening to the controller, restores the draft and loads.
    void start();

    // The path, without query and fragment, ends with "/apply".
    bool apply() const { return m_apply; }
    bool signedIn() const;
    QString scope() const;
    // "friend-link-application:" and the scope.
    QString draftKey() const;

    const core::Json &directory() const { return m_directory; }
    const core::Json &mine() const { return m_mine; }
    const QString &error() const { return m_error; }
    const QString &notice() const { return m_notice; }
    bool loading() const { return m_loading; }
    bool submitting() const { return m_submitting; }
    bool discovering() const { return m_discovering; }
    const QString &submitted() const { return m_submitted; }
    QString field(const QString &name) const { return m_fields.value(name); }
    // The message under a field after a refused submission, "" when it is valid.
    QString fieldError(const QString &name) const { return m_fieldErrors.value(name); }
    int loadGeneration() const { return m_loadGeneration; }

    // A field typed into: kept and written to the draft. Announces nothing: the form that
    // reports it already shows it.
    void setField(const QString &name, const QString &text);
    // Brings the form back with its texts.
    void continueEditing();

    QCoro::Task<void> load();
    QCoro::Task<void> discover();
    QCoro::Task<void> submit();
    QCoro::Task<void> restore();
    // Completes once every draft write queued so far has ended.
    QCoro::Task<void> draftsSettled();

signals:
    void changed();
    // The field texts changed other than by typing (a restore, a reset, a discovered avatar).
    void fieldsReplaced();

private:
    void accountChanged();
    void saveDraft();
    core::Json fieldsJson() const;

    core::Session &m_controller;
    QString m_path;
    bool m_apply = false;
    Hooks m_hooks;
    std::unique_ptr<core::SiteRepository> m_repo;
    core::Json m_directory = core::Json::array();
    core::Json m_mine = core::Json::array();
    QHash<QString, QString> m_fields;
    QHash<QString, QString> m_fieldErrors;
    QString m_submitted;
    QString m_error;
    QString m_notice;
    QString m_scope;
    bool m_loading = true;
    bool m_submitting = false;
    bool m_discovering = false;
    int m_loadGeneration = 0;
    int m_draftGeneration = 0;
    core::WriteChain m_drafts;
};

} // namespace site_pages
