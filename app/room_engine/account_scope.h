#pragma once

#include <QString>

#include <memory>

namespace core {
class Session;
class SiteRepository;
}

namespace room_engine {

// Whether a page's site reads count an expired session as its account (to keep the account's
// stored copies in reach) or as a guest (no private reads and no writes).
enum class ExpiredSession { Guest, Account };

// The text that keeps one account's device data apart from another's: the site origin, ":" and
// the account id, or "guest" while nobody is signed in or the session has expired. Unlike the
// room's scope it never reads "demo" and has no language suffix.
QString accountScope(const core::Session &session);

// A page's site repository over the session's site client, site address and storage, reading
// as the signed-in account.
std::unique_ptr<core::SiteRepository> accountRepository(core::Session &session,
                                                        ExpiredSession expired = ExpiredSession::Guest);

} // namespace room_engine
