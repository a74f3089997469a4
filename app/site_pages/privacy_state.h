#pragma once

#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace platform {
class UrlLauncher;
}

namespace core {
class Session;
}

namespace site_pages {

// The account-deletion request of "/delete-account": the signed-in user's current record
// (GET "/api/account-deletion/me"), a new request (POST "/api/account-deletion") behind the
// confirmation box, its withdrawal, and the request by e-mail. Every result is tied to the
// identity (site origin, account, expired and loading flags, session revision) that was current
// when its request started; a result for another identity is dropped. Submitting files a
// request that the operator verifies: nothing is deleted on the device and nobody is signed out.
class PrivacyState : public QObject
{
    Q_OBJECT

public:
    PrivacyState(core::Session &controller, QString route, std::shared_ptr<platform::UrlLauncher> launcher,
                 QObject *parent = nullptr);
    ~PrivacyState() override;

    // Starts listening to the controller and, in deletion mode, reads the record.
    void start();

    // The route's path is "/delete-account" (its query does not count).
    bool deleting() const { return m_deleting; }
    // Texts and messages in English (every language but Chinese).
    bool english() const { return m_english; }
    void setEnglish(bool english) { m_english = english; }
    // The controller has finished loading, has an account and its session has not expired.
    bool signedIn() const;
    QString identity() const;

    const core::Json &data() const { return m_data; }
    QString status() const;
    const QString &error() const { return m_error; }
    bool busy() const { return m_busy; }
    bool loading() const { return m_loading; }
    bool confirmed() const { return m_confirmed; }
    // The confirmation and submit controls are shown: signed in, read, no open request, no error.
    bool canRequest() const;
    void setConfirmed(bool on);

    QCoro::Task<void> load();
    // Files a new request; only with the box ticked, nothing running and no open request.
    QCoro::Task<void> submit();
    // Withdraws the pending request.
    QCoro::Task<void> cancel();
    // Opens the mail application on a deletion request to contact.
    QCoro::Task<void> email(QString contact);

    static QString statusLabel(const QString &status, bool english);

signals:
    void changed();

private:
    void accountChanged();
    QCoro::Task<void> run(QString method, QString path, std::optional<core::Json> body);

    core::Session &m_controller;
    std::shared_ptr<platform::UrlLauncher> m_launcher;
    core::Json m_data = core::Json::object();
    QString m_error;
    QString m_identity;
    bool m_deleting = false;
    bool m_english = false;
    bool m_busy = false;
    bool m_loading = true;
    bool m_confirmed = false;
    int m_generation = 0;
};

} // namespace site_pages
