#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

class QObject;
class QWidget;

namespace site_shell {

// Opens address in the system browser through the URL launcher of the platform scope above
// context. When it cannot (no launcher, or the system has no program for it), says so in a
// small dialog over context's window that shows the address with a button copying it. Only
// http and https addresses are handed on; the result is whether the browser took it.
QCoro::Task<bool> openLink(const QObject *context, QUrl address);

// openLink of link (absolute, or relative to the site). Addresses other than http and https or
// with user information are refused without a word (false). Throws core::FormatError when the
// site address itself is refused.
QCoro::Task<bool> openSiteLink(const QObject *context, QString siteUrl, QString link);

// The dialog openLink shows when the system did not open address (object name
// "site-link-offer"); completes when it closed.
QCoro::Task<void> offerLinkAddress(QWidget *host, QUrl address);

} // namespace site_shell
