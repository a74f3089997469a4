/*
 * Copies a text through the injected copy function, then posts the share to the site. The copy
 * suspends the coroutine, so everything that could change meanwhile is checked again before the
 * callback and the request.
 */
#include "site_shell/site_share_actions.h"

#include "core/failures.h"
#include "core/site/site_repository.h"
#include "site_shell/site_shell_logging.h"


#include "failure.h"

#include <QClipboard>
#include <QGuiApplication>

namespace site_shell {

SiteShareActions::SiteShareActions(core::SiteRepository &repository, std::function<bool()> mayRecord, CopyText copy)
    : m_repository(repository), m_mayRecord(std::move(mayRecord)), m_copy(std::move(copy))
{
}

SiteShareActions::CopyText SiteShareActions::systemClipboard()
{
    // The lambda captures nothing, so the coroutine does not depend on the lambda object living
    // on. Its exception surfaces at the co_await in copyLink.
    return [](QString text) -> QCoro::Task<void> {
        QClipboard *clipboard = QGuiApplication::clipboard();
        if (!clipboard)
            throw core::ApiFailure(QStringLiteral("复制失败，请重试"));
        clipboard->setText(text);
        co_return;
    };
}

QCoro::Task<SiteCopyResult> SiteShareActions::copyLink(QString text, SiteCopyOptions options)
{
    const core::AliveToken alive = m_alive.token();
    const QString scope = m_repository.scope();
    const bool record = options.recordGrowth && m_mayRecord();
    co_await m_copy(text);
    // The token is tested first, because m_repository may not be touched once this object is gone.
    if (!alive || m_repository.scope() != scope)
        co_return SiteCopyResult{};
    if (options.onCopied)
        options.onCopied();
    // Permission must hold both before and after the copy, so signing in meanwhile does not count.
    if (!record || !m_mayRecord())
        co_return SiteCopyResult{};
    core::Json body = core::Json::object();
    body["platform"] = "copy";
    try {
        co_await m_repository.write(QStringLiteral("POST"), QStringLiteral("/api/growth/actions/share"), std::move(body));
    } catch (...) {
        // The link is on the clipboard either way; the share simply was not counted.
        core::logFailure(lcSiteShell(), QtDebugMsg, "share not recorded", std::current_exception());
        co_return SiteCopyResult{};
    }
    co_return SiteCopyResult{true};
}

} // namespace site_shell
