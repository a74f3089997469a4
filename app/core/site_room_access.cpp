/*
 * Wraps a Session in a set of callbacks, so that users of the result work with plain functions.
 * The getters ask the session at the moment of the call, so no value is cached here, and observe
 * tells a receiver when to ask again.
 */
#include "core/site_room_access.h"

#include "core/async.h"
#include "core/session.h"

namespace core {

SiteRoomAccess siteRoomAccess(Session &session, std::function<void(std::exception_ptr)> onLogoutFailure)
{
    return {
        .siteClient = &session.siteClient(),
        .storage = &session.storage(),
        .settings = [&session] { return session.settings(); },
        .account = [&session] { return session.account(); },
        .expired = [&session] { return session.isExpired(); },
        .loading = [&session] { return session.isLoading(); },
        .switching = [&session] { return session.isBusy(); },
        .expireSession = [&session] { session.expireSession(); },
        .logout = [&session, onLogoutFailure] { runDetached(session.logout(), onLogoutFailure); },
        .observe = [&session](QObject *receiver, std::function<void()> onChanged) {
            QList<QMetaObject::Connection> connections;
            // The braced list needs one common type, so a signal with other parameters than these
            // cannot simply be added to it.
            for (auto signal : {&Session::settingsChanged, &Session::accountChanged, &Session::expiryChanged,
                                &Session::siteSessionChanged, &Session::loadingChanged})
                connections.append(QObject::connect(&session, signal, receiver, onChanged));
            return connections;
        },
    };
}

void disconnectAll(QList<QMetaObject::Connection> &connections)
{
    // The caller's list is emptied before the first disconnect, so a second call finds nothing to
    // do.
    for (const QMetaObject::Connection &connection : std::exchange(connections, {}))
        QObject::disconnect(connection);
}

} // namespace core
