/*
 * Cuts a route's native path at its first "?" or "#": "/wiki?q=a#b" gives "/wiki".
 */
#include "core/site_route.h"

#include <QRegularExpression>

namespace core {

QString SiteRoute::pathPart() const
{
    if (!path)
        return {};
    const qsizetype end = path->indexOf(QRegularExpression(QStringLiteral("[?#]")));
    return end < 0 ? *path : path->left(end);
}

} // namespace core
