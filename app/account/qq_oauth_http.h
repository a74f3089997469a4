#pragma once

#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace account {

// The small cookie-keeping client of an authorisation through another service: it talks only to
// the authorisation endpoints of one origin, and its jar holds only the authorisation cookies.
// Owned by one holder at a time, which calls dispose() when done.
class QQOAuthHttp
{
public:
    using Cookies = QList<QPair<QString, QString>>;

    explicit QQOAuthHttp(QString origin, QString provider = QStringLiteral("qq"));
    ~QQOAuthHttp();
    QQOAuthHttp(const QQOAuthHttp &) = delete;
    QQOAuthHttp &operator=(const QQOAuthHttp &) = delete;

    const QString &origin() const { return m_state->origin; }
    const QString &provider() const { return m_state->provider; }
    // The jar, in insertion order.
    const Cookies &cookies() const { return m_state->cookies; }

    // The answer's JSON object. Throws ApiFailure; refused addresses and methods send nothing.
    QCoro::Task<core::Json> request(QString method, QString path, std::optional<core::Json> body = std::nullopt);

    // Replaces the jar with the authorisation cookies among pairs whose values are acceptable.
    void importCookies(const Cookies &pairs);
    // "orvessa_session=" and the jar's value, or none.
    std::optional<QString> sessionCookie() const;
    // Exactly one binding cookie in the jar.
    bool hasBinding() const;
    // Empties the jar and closes the HTTP client; later requests fail as a lost connection.
    void dispose();
    bool disposed() const { return m_state->disposed; }

    // How long one exchange may take in all (tests shorten it).
    void setTimeLimit(std::chrono::milliseconds limit) { m_state->timeLimit = limit; }

    // Clients made and not yet disposed in this process: every holder must close its client.
    static int openCount();

private:
    struct State
    {
        QString origin;
        QString provider;
        Cookies cookies;
        std::chrono::milliseconds timeLimit{25000};
        std::unique_ptr<QNetworkAccessManager> network;
        bool disposed = false;
    };
    static QCoro::Task<core::Json> run(std::shared_ptr<State> state, QString method, QString path,
                                       std::optional<core::Json> body);
    static void setCookie(Cookies &cookies, const QString &name, const QString &value);

    std::shared_ptr<State> m_state;
};

// An acceptable authorisation cookie value.
bool isOAuthCookieValue(const QString &value);

} // namespace account
