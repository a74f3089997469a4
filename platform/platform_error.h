#pragma once

#include <QString>

#include <exception>

namespace platform {

// A platform service failed (storage could not be opened, the keychain refused). The message is
// for diagnostics and never holds a secret.
class PlatformError : public std::exception
{
public:
    explicit PlatformError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

} // namespace platform
