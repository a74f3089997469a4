#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

namespace core {
class Session;
}

namespace site_pages {

// The consent form's decision: it is sent to the site of the page's first showing only
// (POST "/api/pelluc/oauth/authorize"), and the site's return address is opened only when it
// matches the request's redirect_uri and the account and site are still those it was sent for.
class PellucConnectState : public QObject
{
    Q_OBJECT

public:
    PellucConnectState(core::Session &controller, QUrl address,
                       std::function<void(const QString &address)> open, QObject *parent = nullptr);
    ~PellucConnectState() override;

    const QUrl &address() const { return m_address; }
    // The site origin when the page was first shown; "" for an unusable site address.
    const QString &origin() const { return m_origin; }
    // The current site origin.
    QString currentOrigin() const;
    bool siteChanged() const { return currentOrigin() != m_origin; }
    bool signedIn() const;
    bool busy() const { return m_busy; }
    bool copied() const { return m_copied; }
    const QString &error() const { return m_error; }
    void setCopied() { m_copied = true; emit changed(); }

    QCoro::Task<void> authorize(bool approve);

signals:
    void changed();

private:
    core::Session &m_controller;
    QUrl m_address;
    std::function<void(const QString &)> m_open;
    QString m_origin;
    QString m_error;
    bool m_busy = false;
    bool m_copied = false;
};

} // namespace site_pages
