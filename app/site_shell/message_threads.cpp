/*
 * Groups flat message rows into threads one level deep, each a root with its replies sorted by
 * creation time. Rows are first indexed by id, then every reply is walked up its parents to its
 * root, and finally the threads are built in the order of the roots. One function returns pointers
 * into the input; the other builds on it to return JSON copies.
 */
#include "site_shell/message_threads.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <algorithm>
#include <vector>

namespace site_shell {

namespace {

// The text form the site's ids and times are compared in; a missing member reads "null".
QString keyText(const core::Json &row, std::string_view key)
{
    const core::Json &member = core::jsonMember(row, key);
    return member.is_null() ? QStringLiteral("null") : core::jsonScalarText(member);
}

// A missing or null parent, the number 0 and an empty string all mark a root.
bool hasParent(const core::Json &row)
{
    const core::Json &parent = core::jsonMember(row, "parent_id");
    if (parent.is_null())
        return false;
    if (parent.is_number())
        return parent.get<double>() != 0;
    return !parent.is_string() || !parent.get_ref<const std::string &>().empty();
}

} // namespace

// The result points into rows, so rows must stay alive and unchanged while it is used.
std::vector<MessageThreadRows> messageThreadRows(const core::Json &rows)
{
    std::vector<const core::Json *> indexed;
    indexed.reserve(rows.size());
    QHash<QString, size_t> byId;
    byId.reserve(qsizetype(rows.size()));
    for (const core::Json &row : rows) {
        if (!row.is_object())
            continue;
        const QString id = keyText(row, "id");
        if (const auto found = byId.constFind(id); found != byId.constEnd()) {
            // A repeated id keeps its first position but takes the later row: ids 1, 2, 1 give the
            // third row, then the second. Rows without an id share the key "null", so only the
            // last of them remains.
            indexed[*found] = &row;
        } else {
            byId.insert(id, indexed.size());
            indexed.push_back(&row);
        }
    }

    // Parents are looked up once; the walks and the sorts below go by position.
    constexpr size_t kNone = size_t(-1);
    std::vector<bool> isReply(indexed.size());
    std::vector<size_t> parentOf(indexed.size(), kNone);
    for (size_t i = 0; i < indexed.size(); ++i) {
        isReply[i] = hasParent(*indexed[i]);
        if (!isReply[i])
            continue;
        if (const auto parent = byId.constFind(keyText(*indexed[i], "parent_id")); parent != byId.constEnd())
            parentOf[i] = *parent;
    }

    std::vector<std::vector<size_t>> replies(indexed.size());
    std::vector<size_t> visitedBy(indexed.size(), kNone);
    for (size_t i = 0; i < indexed.size(); ++i) {
        size_t current = i;
        bool dropped = false;
        while (isReply[current]) {
            // A reply is dropped when its chain reaches a missing parent or comes back to a row
            // already seen in this walk. Marking rows with i means the marks need no clearing
            // between walks.
            if (visitedBy[current] == i || parentOf[current] == kNone) {
                dropped = true;
                break;
            }
            visitedBy[current] = i;
            current = parentOf[current];
        }
        // Replies to replies are flattened: if 3 answers 2 and 2 answers 1, both end up under 1.
        if (!dropped && current != i)
            replies[current].push_back(i);
    }

    std::vector<QString> created(indexed.size());
    std::vector<MessageThreadRows> threads;
    for (size_t i = 0; i < indexed.size(); ++i) {
        if (isReply[i])
            continue;
        std::vector<size_t> &mine = replies[i];
        for (size_t reply : mine)
            created[reply] = keyText(*indexed[reply], "created_at");
        // Times are compared as text, so they sort by time only when written in one sortable
        // format. Equal texts keep their row order, and a missing time reads "null", which sorts
        // after texts starting with a digit.
        std::stable_sort(mine.begin(), mine.end(), [&created](size_t a, size_t b) { return created[a] < created[b]; });
        MessageThreadRows thread{indexed[i], {}};
        thread.replies.reserve(mine.size());
        for (size_t reply : mine)
            thread.replies.push_back(indexed[reply]);
        threads.push_back(std::move(thread));
    }
    return threads;
}

core::Json messageThreads(const core::Json &rows)
{
    auto copied = [](const core::Json &row) {
        core::Json copy = row;
        // Roots and replies alike get a fresh empty list, replacing any "replies" member the row
        // already had; only the roots' lists are filled.
        copy["replies"] = core::Json::array();
        return copy;
    };
    core::Json threads = core::Json::array();
    for (const MessageThreadRows &thread : messageThreadRows(rows)) {
        core::Json root = copied(*thread.root);
        core::Json &listed = root["replies"];
        for (const core::Json *reply : thread.replies)
            listed.push_back(copied(*reply));
        threads.push_back(std::move(root));
    }
    return threads;
}

} // namespace site_shell
