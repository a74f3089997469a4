#pragma once

#include <QString>
#include <QStringList>

namespace core {

class RoomSettings;

// Removes the user's secrets from text that came from outside (a provider's error message, a
// tool's output) before it is shown or kept: every occurrence of each secret becomes "[redacted]".
class Redaction
{
public:
    Redaction() = default;
    // The model key, the speech key and the tool-server key of the settings, and the given site
    // cookie texts ("name=value; name=value").
    Redaction(const RoomSettings &settings, const QStringList &cookies);

    // An empty secret is ignored.
    void addSecret(const QString &secret);
    // The whole cookie text, and each cookie value long enough to be a credential of its own.
    void addCookie(const QString &cookie);

    // Longer secrets are replaced first, so a secret that contains another goes whole.
    QString apply(QString text) const;

private:
    QStringList m_secrets;
};

// The shorthand for one text.
QString redactSecrets(const QString &text, const RoomSettings &settings, const QStringList &cookies = {});

} // namespace core
