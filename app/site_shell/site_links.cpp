#include "site_shell/site_links.h"

#include "core/endpoints.h"
#include "core/app_context.h"
#include "services/url_launcher.h"

#include <QPointer>

namespace site_shell {

QCoro::Task<bool> openSiteLink(const QObject *context, QString siteUrl, QString link)
{
    const QUrl address = core::endpointUri(siteUrl).resolved(QUrl(link));
    const QString scheme = address.scheme();
    if ((scheme != u"https" && scheme != u"http") || !address.userInfo().isEmpty())
        co_return false;
    const core::AppContext *app = core::AppContext::of(context);
    // Shared, so the launcher outlives a view closed while the browser starts.
    const std::shared_ptr<platform::UrlLauncher> launcher = app ? app->services.urlLauncher : nullptr;
    if (!launcher)
        co_return false;
    const bool opened = co_await launcher->openUrl(address);
    co_return opened;
}

} // namespace site_shell
