/*
 * Keeps the screen awake by holding one cookie from the screen saver service, and lets it sleep by
 * giving the cookie back. m_cookie is what is held now, m_wanted what the latest call asked for.
 * They can differ while a reply is awaited, so setEnabled() compares them again afterwards.
 */
#include "dbus_keep_awake.h"

#include <QCoro/QCoroDBusPendingCall>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QPointer>

namespace platform {

const QString DbusKeepAwake::kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString DbusKeepAwake::kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString DbusKeepAwake::kInterface = QStringLiteral("org.freedesktop.ScreenSaver");

namespace {

const QString kInhibit = QStringLiteral("Inhibit");
const QString kUninhibit = QStringLiteral("UnInhibit");

QDBusPendingCall callScreenSaver(const QString &method, const QVariantList &arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(DbusKeepAwake::kService, DbusKeepAwake::kPath,
                                                          DbusKeepAwake::kInterface, method);
    message.setArguments(arguments);
    // A service that does not answer within 5000 ms produces an error reply, which setEnabled()
    // turns into false.
    return QDBusConnection::sessionBus().asyncCall(message, 5000);
}

// Does not wait for the reply and needs no object, so it also serves the destructor and a call
// that outlived its object.
void uninhibit(quint32 cookie)
{
    callScreenSaver(kUninhibit, {QVariant::fromValue(cookie)});
}

} // namespace

DbusKeepAwake::DbusKeepAwake(QString applicationName, QString reason)
    : m_applicationName(std::move(applicationName)), m_reason(std::move(reason))
{
}

DbusKeepAwake::~DbusKeepAwake()
{
    if (m_cookie)
        uninhibit(*m_cookie);
}

QCoro::Task<bool> DbusKeepAwake::setEnabled(bool enabled)
{
    m_wanted = enabled;
    if (!enabled) {
        if (!m_cookie)
            co_return true;
        // The cookie is taken out before the wait, so an overlapping call cannot give it back
        // twice.
        const quint32 cookie = *std::exchange(m_cookie, std::nullopt);
        const QVariantList arguments{QVariant::fromValue(cookie)};
        const QDBusMessage reply = co_await callScreenSaver(kUninhibit, arguments);
        co_return reply.type() == QDBusMessage::ReplyMessage;
    }
    if (m_cookie)
        co_return true;
    // The object may be destroyed during the wait; members may be touched afterwards only if this
    // is still set.
    QPointer<DbusKeepAwake> alive(this);
    const QVariantList arguments{m_applicationName, m_reason};
    const QDBusMessage reply = co_await callScreenSaver(kInhibit, arguments);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return false;
    const quint32 cookie = reply.arguments().constFirst().toUInt();
    // Calls overlap: an inhibition that is no longer wanted, or a second one, is given back.
    if (!alive || !m_wanted || m_cookie) {
        // If a disable came during the wait, it found no cookie, so this one is returned here and
        // the result is false. If another enable finished first, its cookie stays and the result
        // is true.
        uninhibit(cookie);
        co_return alive && m_wanted && m_cookie;
    }
    m_cookie = cookie;
    co_return true;
}

} // namespace platform

#include "moc_dbus_keep_awake.cpp"
