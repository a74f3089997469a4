/*
 * Sorts a link by resolving it against the site address: no route means outside, the path /room
 * means the room. Only core::FormatError becomes Refused; other exceptions reach the caller.
 */
#include "settings/page/settings_link.h"

#include "core/failures.h"
#include "core/site_route.h"
#include "core/site_target.h"

namespace settings {

SettingsLink classifySettingsLink(const QString &siteUrl, const QString &link)
{
    try {
        const core::SiteTarget target = core::resolveSiteTarget(siteUrl, link);
        if (!target.route)
            return SettingsLink::Outside;
        return core::SiteRoute{.path = *target.route}.pathPart() == u"/room" ? SettingsLink::Room
                                                                             : SettingsLink::AppPage;
    } catch (const core::FormatError &) {
        return SettingsLink::Refused;
    }
}

} // namespace settings
