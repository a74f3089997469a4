/*
 * Strict parsing rejects malformed text instead of repairing it; callers test the result with
 * isEmpty().
 */
#include "room_screens/music/music_addresses.h"

namespace room_screens {

QUrl secureMusicAddress(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"https" || url.host().isEmpty() || !url.userInfo().isEmpty())
        return {};
    return url;
}

} // namespace room_screens
