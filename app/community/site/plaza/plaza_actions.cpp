/*
 * Carries out what the message controls ask for, on the plaza and under articles. Posts, replies
 * and likes go through the page's write; an answered post or like is followed by a page load,
 * while sendReply only reports success to its caller. copyLink uses the page's sharing flag to run
 * one copy at a time. selectTopic and chooseOrder write nothing to the site and work on the page's
 * search text and order.
 */
#include "community/site/plaza/plaza_actions.h"

#include "community/site/plaza/plaza_rows.h"
#include "community/site/site_page_route.h"
#include "community/site/site_page_common.h"
#include "community/site/site_page_state.h"
#include "core/async.h"
#include "core/device_room_storage.h"
#include "core/endpoints.h"
#include "core/session.h"
#include "core/uri_components.h"
#include "site_shell/site_json.h"
#include "site_shell/site_share_actions.h"

#include <QPointer>
#include <QUrl>

namespace community {

QCoro::Task<void> PlazaActions::submitPost()
{
    const QString content = m_page.composerText().trimmed();
    if (content.isEmpty())
        co_return;
    // Taken before the wait: the draft to empty is the one this text was written under, even if
    // the page's key changes meanwhile.
    const QString key = m_page.draftKey();
    core::Json body = core::Json::object();
    body["content"] = content.toStdString();
    if (m_page.article())
        body["article_id"] = m_page.articleId().toStdString();
    const QPointer<SitePageState> page(&m_page);
    const std::optional<core::Json> reply = co_await m_page.write(QStringLiteral("POST"), QStringLiteral("/api/messages"),
                                                                  std::move(body));
    // The composer and its draft are emptied only past this point, so a post that got no reply
    // keeps its text.
    if (!reply || !page || !page->mounted())
        co_return;
    page->replaceComposerText(QString());
    co_await page->session().storage().saveDraft(key, QString());
    if (!page)
        co_return;
    const QString message = site_shell::textOf(*reply, "message");
    page->toast(message.isEmpty() ? QStringLiteral("已提交") : message);
    co_await page->load();
}

QCoro::Task<bool> PlazaActions::sendReply(QString messageId, QString text)
{
    core::Json body = core::Json::object();
    body["content"] = text.trimmed().toStdString();
    const std::optional<core::Json> reply = co_await m_page.write(
        QStringLiteral("POST"), QStringLiteral("/api/messages/") + idSegment(messageId) + QStringLiteral("/reply"),
        std::move(body));
    co_return reply.has_value() && reply->is_object();
}

QCoro::Task<void> PlazaActions::like(QString messageId)
{
    const QPointer<SitePageState> page(&m_page);
    const std::optional<core::Json> reply = co_await m_page.write(
        QStringLiteral("POST"), QStringLiteral("/api/messages/") + idSegment(messageId) + QStringLiteral("/like"));
    if (reply && page)
        co_await page->load();
}

QCoro::Task<void> PlazaActions::copyLink(QString path, QString confirmation, bool recordGrowth, bool reloadGrowth)
{
    if (m_page.fields().sharing)
        co_return;
    const QPointer<SitePageState> page(&m_page);
    const QString scope = m_page.scope();
    auto same = [page, scope] { return page && page->mounted() && page->scope() == scope; };
    // Set before the first wait, so a second copy started meanwhile returns at the check above.
    m_page.setSharing(true);
    bool failed = false;
    bool recorded = false;
    try {
        // A path with a leading slash replaces the base address's own path, and its "#" part is
        // kept.
        const QString link = core::endpointUri(m_page.siteUrl()).resolved(QUrl(path)).toString();
        site_shell::SiteCopyOptions options;
        options.recordGrowth = recordGrowth;
        options.onCopied = [page, same, confirmation] {
            if (same())
                page->toast(confirmation);
        };
        recorded = (co_await m_page.shares().copyLink(link, std::move(options))).recorded;
    } catch (...) {
        failed = true;
    }
    if (failed) {
        if (same())
            page->toast(QStringLiteral("复制失败，请重试"));
    } else if (reloadGrowth && recorded && same()) {
        co_await page->load();
    }
    // Only the page matters here, not the account: the flag must fall even if the user changed
    // during the copy.
    if (page && page->mounted())
        page->setSharing(false);
}

bool PlazaActions::messageLiked(const core::Json &row) const
{
    // Only a true settles it; with false or a missing member the list is still searched.
    if (core::jsonMember(row, "viewer_liked") == core::Json(true))
        return true;
    const core::Json &liked = core::jsonMember(m_page.fields().sideData, "likedMessages");
    if (!liked.is_array())
        return false;
    const QString id = site_shell::textOf(row, "id");
    // Ids are compared as text, so an entry may be a number or a string.
    return std::any_of(liked.cbegin(), liked.cend(), [&](const core::Json &entry) { return core::jsonScalarText(entry) == id; });
}

void PlazaActions::selectTopic(const QString &name)
{
    m_page.cancelAnchor();
    // "ideas" becomes the search text "#ideas"; an empty name gives an empty text, not a lone "#".
    m_page.replaceSearchText(name.isEmpty() ? QString() : u'#' + name);
    m_page.setSort(QLatin1String(kPlazaLatest));
}

void PlazaActions::chooseOrder(const QString &key)
{
    // Returns with the order and the anchor unchanged; nothing here applies "mine" after the
    // sign-in.
    if (key == QLatin1String(kPlazaMine) && !m_page.signedIn()) {
        core::runDetached(m_page.login(), droppedFailure("sign-in"));
        return;
    }
    m_page.cancelAnchor();
    m_page.setSort(key);
}

QString PlazaActions::messagePath(const core::Json &row, bool onPlaza)
{
    const QString id = site_shell::textOf(row, "id");
    const QString article = site_shell::textOf(row, "article_id");
    // Message 7 of article 42 gives "/articles/42#comment-7" away from the plaza; on the plaza, or
    // without an article, it gives "/plaza#msg-7".
    if (!onPlaza && !article.isEmpty())
        return QStringLiteral("/articles/") + idSegment(article) + QStringLiteral("#comment-") + id;
    return QStringLiteral("/plaza#msg-") + id;
}

} // namespace community
