#include "core/redaction.h"

#include "core/room_settings.h"

#include <QUrl>

#include <algorithm>

namespace core {
namespace {

const QString kRedacted = QStringLiteral("[redacted]");

// Shorter cookie values ("1", "en", "dark") are preferences, not credentials, and replacing them
// would garble every message that happens to contain them; the whole cookie text still goes.
constexpr qsizetype kMinimumCookieValue = 8;

} // namespace

Redaction::Redaction(const RoomSettings &settings, const QStringList &cookies)
{
    addSecret(settings.apiKey);
    addSecret(settings.ttsKey);
    addSecret(settings.mcpKey);
    for (const QString &cookie : cookies)
        addCookie(cookie);
}

void Redaction::addSecret(const QString &secret)
{
    if (secret.isEmpty() || m_secrets.contains(secret))
        return;
    m_secrets.append(secret);
    // A secret quoted inside a URL arrives percent-encoded.
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(secret));
    if (encoded != secret && !m_secrets.contains(encoded))
        m_secrets.append(encoded);
    std::stable_sort(m_secrets.begin(), m_secrets.end(),
                     [](const QString &a, const QString &b) { return a.size() > b.size(); });
}

void Redaction::addCookie(const QString &cookie)
{
    addSecret(cookie);
    for (const QString &pair : cookie.split(u';')) {
        const qsizetype equals = pair.indexOf(u'=');
        if (equals < 0)
            continue;
        const QString value = pair.mid(equals + 1).trimmed();
        if (value.size() >= kMinimumCookieValue)
            addSecret(value);
    }
}

QString Redaction::apply(QString text) const
{
    for (const QString &secret : m_secrets)
        text.replace(secret, kRedacted);
    return text;
}

QString redactSecrets(const QString &text, const RoomSettings &settings, const QStringList &cookies)
{
    return Redaction(settings, cookies).apply(text);
}

} // namespace core
