#pragma once

#include <QCoro/QCoroTask>
#include <QUrl>

#include <optional>

namespace platform {

// Opens web addresses in the system browser and mail links in the mail application.
class UrlLauncher
{
public:
    virtual ~UrlLauncher() = default;
    // Only http and https addresses with a host are opened. True when the browser was asked.
    virtual QCoro::Task<bool> openUrl(QUrl url) = 0;

    // Opens the mail application on a new message to address with subject. False, without
    // asking anything, unless address is one plain address (see mailLink).
    virtual QCoro::Task<bool> openMail(QString address, QString subject) = 0;

    static bool isOpenable(const QUrl &url);
    // "mailto:" + address + "?subject=" + the percent-encoded UTF-8 subject; none unless address
    // is one plain address: an "@" with text on both sides, no blank or control character and
    // none of "?", "&", ",", "#", "%" that would add recipients or fields to the link.
    static std::optional<QString> mailLink(const QString &address, const QString &subject);
};

} // namespace platform
