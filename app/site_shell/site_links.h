#pragma once

#include <QCoro/QCoroTask>
#include <QString>

class QObject;

namespace site_shell {

// Opens link (absolute, or relative to the site) in the system browser through the URL
// launcher of the platform scope above context. Only http and https addresses without user
// information are handed on; the result is whether the browser took it (false without a
// launcher). Throws core::FormatError when the site address itself is refused.
QCoro::Task<bool> openSiteLink(const QObject *context, QString siteUrl, QString link);

} // namespace site_shell
