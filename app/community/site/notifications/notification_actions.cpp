/*
 * Tells the site that notifications were read and carries its answer into what the user sees. The
 * two mark methods hold the page's markingRead flag around one write and pass the reply to
 * applyNotificationRead, which works out the new unread count, publishes it, replaces the shown
 * list and rewrites the stored copies of its pages. openNotification builds on the single mark and
 * then navigates. The account can change or the page can go away during a wait, so the methods
 * take a guarded page pointer and the scope at the start and check against them later.
 */
#include "community/site/notifications/notification_actions.h"

#include "community/site/site_notifications.h"
#include "community/site/site_page_common.h"
#include "community/site/site_page_route.h"
#include "community/site/site_page_state.h"
#include "core/device_room_storage.h"
#include "core/session.h"
#include "core/site/site_repository.h"
#include "site_shell/chrome/site_chrome_controller.h"
#include "site_shell/site_json.h"

#include <QPointer>

#include <climits>

namespace community {

namespace {

// The list reply with every marked notification replaced by its read copy; "data" becomes a
// plain list whatever form it had.
core::Json withReadMarks(const core::Json &reply, int count, const std::optional<core::SiteNotification> &item,
                         const core::Json &changes, const core::Clock &clock)
{
    core::Json updated = reply.is_object() ? reply : core::Json::object();
    const QString markedId = item ? item->id() : QString();
    core::Json rows = core::Json::array();
    for (const core::SiteNotification &notification : notificationItems(reply)) {
        // With rows 4, 5 and 6 and item 5, only row 5 is replaced; without an item all three
        // become read copies.
        if (!item)
            rows.push_back(notification.read(core::Json(), &clock));
        else if (notification.id() == markedId)
            rows.push_back(notification.read(changes, &clock));
        else
            rows.push_back(notification.record());
    }
    updated["unread"] = count;
    updated["data"] = std::move(rows);
    return updated;
}

// The page number a stored list key ends in, when it is one.
std::optional<int> storedPageOf(const QString &key, const QString &prefix)
{
    bool ok = false;
    const qint64 number = key.mid(prefix.size()).toLongLong(&ok);
    // toLongLong also accepts "+3", so the sign is refused separately: "3" gives 3, while "0",
    // "+3" and "3x" give none.
    if (!ok || number < 1 || number > INT_MAX || key.mid(prefix.size()).startsWith(u'+'))
        return std::nullopt;
    return int(number);
}

} // namespace

QCoro::Task<bool> NotificationActions::markNotificationRead(core::SiteNotification item)
{
    // Answered before the busy check, so a notification already read can be opened while another
    // write runs.
    if (!item.unread())
        co_return true;
    const SitePageFields &fields = m_page.fields();
    if (fields.writing || fields.markingRead || item.id().isEmpty())
        co_return false;
    const QPointer<SitePageState> page(&m_page);
    const QString scope = m_page.scope();
    auto same = [page, scope] { return page && page->mounted() && page->scope() == scope; };
    m_page.setMarkingRead(true);
    const QString path = QStringLiteral("/api/user/notifications/") + idSegment(item.id()) + QStringLiteral("/read");
    bool marked = false;
    std::exception_ptr failure;
    try {
        const std::optional<core::Json> reply = co_await m_page.write(QStringLiteral("POST"), path);
        if (reply && same()) {
            co_await applyNotificationRead(*reply, scope, item);
            marked = same();
        }
    } catch (...) {
        // The failure waits here until markingRead is released; leaving at once would keep the
        // view's controls disabled.
        failure = std::current_exception();
    }
    if (same())
        page->setMarkingRead(false);
    if (failure)
        std::rethrow_exception(failure);
    co_return marked;
}

QCoro::Task<void> NotificationActions::markAllNotificationsRead()
{
    const SitePageFields &fields = m_page.fields();
    if (fields.writing || fields.markingRead)
        co_return;
    const QPointer<SitePageState> page(&m_page);
    const QString scope = m_page.scope();
    auto same = [page, scope] { return page && page->mounted() && page->scope() == scope; };
    m_page.setMarkingRead(true);
    std::exception_ptr failure;
    try {
        const std::optional<core::Json> reply =
            co_await m_page.write(QStringLiteral("POST"), QStringLiteral("/api/user/notifications/read-all"));
        if (reply && same())
            co_await applyNotificationRead(*reply, scope);
    } catch (...) {
        failure = std::current_exception();
    }
    if (same())
        page->setMarkingRead(false);
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> NotificationActions::openNotification(core::SiteNotification item)
{
    const QPointer<SitePageState> page(&m_page);
    const QString scope = m_page.scope();
    const bool read = co_await markNotificationRead(item);
    // A notification without a link is only marked read. The page is checked again because the
    // mark may have taken a while.
    if (read && page && page->mounted() && page->scope() == scope && page->routeCurrent() && !item.link().isEmpty())
        page->go(item.link());
}

QCoro::Task<void> NotificationActions::applyNotificationRead(core::Json reply, QString scope,
                                                             std::optional<core::SiteNotification> item)
{
    const QPointer<SitePageState> page(&m_page);
    // A copy, because replacePageData below replaces the data it was taken from.
    const core::Json shown = m_page.fields().pageData;
    const core::Json &replyData = core::jsonMember(reply, "data");
    core::Json value;
    if (!item) {
        value = core::jsonMember(replyData, "count");
        if (value.is_null())
            value = 0;
    } else {
        value = core::jsonMember(reply, "unread");
        // When the reply brings no count, the shown one goes down by one: 5 becomes 4.
        if (value.is_null())
            value = qint64(core::notificationUnreadCount(core::jsonMember(shown, "unread"), notificationItems(shown))) - 1;
    }
    const int count = core::notificationUnreadCount(value, {});
    site_shell::publishSiteUnread(m_page.host() ? static_cast<QObject *>(m_page.host()) : &m_page, count);

    // Only a single mark has changes to lay over its row; for all, or when "data" is not an
    // object, this stays null.
    const core::Json changes = replyData.is_object() && item ? replyData : core::Json();
    const core::Clock &clock = m_page.clock();
    core::Json updated = withReadMarks(shown, count, item, changes, clock);
    m_page.replacePageData(updated);

    // The stored pages of the list: the one shown, then every other page of this account that
    // the device holds (never the pages it does not), within the list's page count.
    core::DeviceRoomStorage &storage = m_page.session().storage();
    core::SiteRepository &repo = m_page.repo();
    const int shownPage = m_page.fields().page;
    const QString stored = QStringLiteral("site-cache:") + scope + u':';
    // The site has already taken the mark, so a storage failure is logged and shown as a notice
    // instead of failing the mark.
    try {
        co_await storage.saveDraft(stored + notificationPath(shownPage), core::jsonDumpText(updated));
        if (!page)
            co_return;
        const qint64 totalPages =
            integerOf(core::jsonMember(core::jsonMember(updated, "pagination"), "totalPages")).value_or(1);
        // The path of page 0 without its last character is the part the pages' paths share; what
        // follows it in a key is read as the page number.
        const QString prefix = stored + notificationPath(0).chopped(1);
        QList<int> pages;
        for (const QString &key : storage.draftKeys(prefix)) {
            const std::optional<int> number = storedPageOf(key, prefix);
            if (number && *number != shownPage && *number <= totalPages)
                pages.append(*number);
        }
        std::sort(pages.begin(), pages.end());
        for (const int number : pages) {
            // The loop waits on storage, so page and scope are checked again before each stored
            // copy; a change leaves the remaining ones untouched.
            if (!page || repo.scope() != scope)
                break;
            const std::optional<core::SiteDocument> copy = co_await repo.cached(notificationPath(number), true);
            if (!page || !copy || repo.scope() != scope)
                continue;
            // The unread count belongs to the whole list, so each stored page gets the new one
            // even when the marked row is on another page.
            core::Json rewritten = withReadMarks(copy->json, count, item, changes, clock);
            co_await storage.saveDraft(stored + notificationPath(number), core::jsonDumpText(rewritten));
        }
    } catch (...) {
        core::logFailure(lcCommunitySite(), QtWarningMsg, "stored notification pages", std::current_exception());
        if (page && page->mounted() && page->scope() == scope)
            page->setNoticeText(QStringLiteral("已读状态已同步，本机缓存暂未保存"));
    }
}

} // namespace community
