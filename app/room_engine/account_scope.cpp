/*
 * Ties device data and site reads to the current account. accountScope gives a text fixed at the
 * moment of the call, while the repository's callbacks look at the session again whenever they
 * run, so a sign-in, a sign-out or a new site address shows up there.
 */
#include "room_engine/account_scope.h"

#include "core/endpoints.h"
#include "core/failures.h"
#include "core/session.h"
#include "core/site/site_repository.h"

namespace room_engine {

QString accountScope(const core::Session &session)
{
    QString origin;
    try {
        origin = core::originOf(core::endpointUri(session.settings().siteUrl));
    } catch (const core::FormatError &) {
        // No site to sign in to: the data stays on the device under the address as typed.
        origin = session.settings().siteUrl;
    }
    const std::optional<core::Account> &account = session.account();
    return origin + u':' + (account && !session.isExpired() ? account->id : QStringLiteral("guest"));
}

std::unique_ptr<core::SiteRepository> accountRepository(core::Session &session, ExpiredSession expired)
{
    // The callbacks hold a bare pointer, so the session must outlive the repository.
    core::Session *owner = &session;
    return std::make_unique<core::SiteRepository>(
        [owner, expired]() -> std::optional<QString> {
            const std::optional<core::Account> &account = owner->account();
            // With ExpiredSession::Account an expired session still yields its id.
            if (!account || (expired == ExpiredSession::Guest && owner->isExpired()))
                return std::nullopt;
            return account->id;
        },
        session.siteClient(), [owner] { return owner->settings().siteUrl; }, session.storage());
}

} // namespace room_engine
