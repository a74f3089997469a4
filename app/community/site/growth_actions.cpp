/*
 * Carries out the invitation's share and copy for the growth page. Both take the invite code from
 * the loaded page data, do nothing without one, and build the same registration path from it.
 * Sharing tries the platform's sheet first, falls back to copying the link, and reloads the page
 * once the share was recorded; copying is left to PlazaActions.
 */
#include "community/site/growth_actions.h"

#include "community/site/plaza/plaza_actions.h"
#include "community/site/community_site_logging.h"
#include "community/site/site_page_state.h"
#include "core/failures.h"
#include "core/app_context.h"
#include "core/appearance/locale_controller.h"
#include "core/endpoints.h"
#include "core/site/site_repository.h"
#include "core/uri_components.h"
#include "services/share_service.h"
#include "site_shell/site_json.h"
#include "site_shell/site_share_actions.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

namespace community {

namespace {

const QString kCopied = QStringLiteral("邀请链接已复制");

} // namespace

QString GrowthActions::inviteCode() const
{
    const core::Json &data = core::jsonMember(m_page.fields().pageData, "data");
    return site_shell::textOf(core::jsonMember(data, "referral"), "inviteCode");
}

// The code is encoded so that a character such as "&" in it cannot start another parameter; the
// redirect value is "/growth", already encoded. The result is a path without a host.
QString GrowthActions::invitePath(const QString &code)
{
    return QStringLiteral("/register?invite=") + core::queryComponent(code) + QStringLiteral("&redirect=%2Fgrowth");
}

QCoro::Task<void> GrowthActions::shareInvite()
{
    const SitePageFields &fields = m_page.fields();
    const QString code = inviteCode();
    // The sharing flag is tested here and set before the first co_await, so a second click during
    // an open sheet returns at once.
    if (fields.sharing || fields.writing || code.isEmpty())
        co_return;
    const QPointer<SitePageState> page(&m_page);
    const QString scope = m_page.scope();
    // The view, and this object with it, may be gone when a co_await resumes. From the first one
    // on, the code therefore uses only the guarded page pointer and locals of the coroutine, and
    // same() also stops it when the page has moved to another scope.
    auto same = [page, scope] { return page && page->mounted() && page->scope() == scope; };
    m_page.setSharing(true);
    try {
        const QString link = core::endpointUri(m_page.siteUrl()).resolved(QUrl(invitePath(code))).toString();
        QWidget *host = m_page.host();
        platform::ShareRequest request;
        request.text = core::siteTranslate(host, QStringLiteral("好友首次和绮沙罗完成一轮聊天后，双方获得成长经验。"))
                       + u'\n' + link;
        request.subject = core::siteTranslate(host, QStringLiteral("邀请同行者"));
        if (host && host->isVisible())
            request.anchor = QRect(host->mapToGlobal(QPoint(0, 0)), host->size());
        platform::ShareResult result;
        // The local shared_ptr keeps the service alive while its sheet is open. Without a service,
        // result keeps its default, just as after a failure.
        if (const std::shared_ptr<platform::ShareService> sheet = m_page.context().services.share) {
            try {
                result = co_await sheet->share(std::move(request));
            } catch (...) {
                // A sheet that cannot open counts as none: the link is copied instead.
                core::logFailure(lcCommunitySite(), QtDebugMsg, "share sheet", std::current_exception());
                result = {};
            }
        }
        bool recorded = false;
        if (!same() || result.status == platform::ShareStatus::Dismissed) {
            // Nothing more to do.
        } else if (result.status == platform::ShareStatus::Unavailable) {
            site_shell::SiteCopyOptions options;
            options.recordGrowth = true;
            recorded = (co_await page->shares().copyLink(link, std::move(options))).recorded;
            if (same())
                page->toast(kCopied);
        } else {
            // The desktop's "sheet" puts the text on the clipboard: say so, as the copy does.
            if (result.copiedToClipboard)
                page->toast(kCopied);
            if (page->signedIn()) {
                core::Json body = core::Json::object();
                body["platform"] = "native";
                try {
                    co_await page->repo().write(QStringLiteral("POST"), QStringLiteral("/api/growth/actions/share"),
                                                std::move(body));
                    recorded = true;
                } catch (...) {
                    // Not counted this time; the share itself went through.
                    core::logFailure(lcCommunitySite(), QtDebugMsg, "share record", std::current_exception());
                }
            }
        }
        // Only a recorded share reloads the page; a dismissed sheet or a failed record leaves it
        // as it is.
        if (recorded && same())
            co_await page->load();
    } catch (...) {
        if (same())
            page->toast(QStringLiteral("分享失败，请重试"));
    }
    // Tests the page but not the scope, so the flag set above is cleared even if the scope changed
    // meanwhile.
    if (page && page->mounted())
        page->setSharing(false);
}

QCoro::Task<void> GrowthActions::copyInvite()
{
    const QString code = inviteCode();
    if (code.isEmpty())
        co_return;
    // The local object lives in the coroutine's frame, so the call is awaited here and not
    // returned or detached.
    PlazaActions actions(m_page);
    co_await actions.copyLink(invitePath(code), kCopied, true, true);
}

} // namespace community
