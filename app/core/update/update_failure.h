#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace core {

// The one failure of the self-update. It carries a short code instead of a message; the update
// page turns the code into text: "metadata", "network", "rateLimit", "untrusted", "integrity",
// "storage", "installer" or "cancelled".
class UpdateFailure : public std::exception
{
public:
    explicit UpdateFailure(QString code) : m_code(std::move(code)), m_utf8(m_code.toUtf8()) {}

    const QString &code() const { return m_code; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_code;
    QByteArray m_utf8;
};

// The code of an update failure, or fallback for any other error.
QString updateFailureCode(const std::exception_ptr &failure, const QString &fallback);

} // namespace core
