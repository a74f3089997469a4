/*
 * Extracts a message id from a page path and fragment, and finds the message with that id in a
 * list of threads. The path decides which fragment prefix counts; the search compares ids as text
 * and derives the page from the thread's position.
 */
#include "core/appearance/site_message_anchor.h"

#include "core/js_regex.h"

namespace core {

namespace {

constexpr int kThreadsPerPage = 8;

} // namespace

std::optional<SiteMessageAnchor> SiteMessageAnchor::parse(const QString &path, const QString &fragment)
{
    QString kind;
    if (path == QLatin1String("/plaza"))
        kind = QStringLiteral("msg");
    else if (path.startsWith(QLatin1String("/articles/")))
        kind = QStringLiteral("comment");
    else
        return std::nullopt;
    const QRegularExpressionMatch match =
        JsRegExp(QLatin1Char('^') + kind + QStringLiteral("-([0-9]+)$")).match(fragment);
    if (!match.hasMatch())
        return std::nullopt;
    return SiteMessageAnchor{match.captured(1)};
}

std::optional<SiteAnchorLocation> findSiteMessageAnchor(const Json &threads, const QString &messageId)
{
    if (!threads.is_array())
        return std::nullopt;
    for (std::size_t index = 0; index < threads.size(); ++index) {
        const Json &thread = threads[index];
        if (!thread.is_object())
            continue;
        const QString threadId = jsonScalarText(jsonMember(thread, "id"));
        // Index 7 gives page 1 and index 8 gives page 2. Entries skipped as non-objects still take
        // up a position.
        const int page = int(index) / kThreadsPerPage + 1;
        if (threadId == messageId)
            return SiteAnchorLocation{threadId, page, false};
        const Json &replies = jsonMember(thread, "replies");
        if (!replies.is_array())
            continue;
        for (const Json &reply : replies) {
            // A matching reply is reported under its thread's id, not its own.
            if (reply.is_object() && jsonScalarText(jsonMember(reply, "id")) == messageId)
                return SiteAnchorLocation{threadId, page, true};
        }
    }
    return std::nullopt;
}

} // namespace core
