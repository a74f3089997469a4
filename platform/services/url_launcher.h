#pragma once

#include <QCoro/QCoroTask>
#include <QUrl>

namespace platform {

// Opens web addresses in the system browser.
class UrlLauncher
{
public:
    virtual ~UrlLauncher() = default;
    // Only http and https addresses with a host are opened. True when the browser was asked.
    virtual QCoro::Task<bool> openUrl(QUrl url) = 0;

    static bool isOpenable(const QUrl &url);
};

} // namespace platform
