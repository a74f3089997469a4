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

core::Json messageThreads(const core::Json &rows)
{
    std::vector<core::Json> indexed;
    QHash<QString, size_t> byId;
    for (const core::Json &row : rows) {
        if (!row.is_object())
            continue;
        core::Json copy = row;
        copy["replies"] = core::Json::array();
        const QString id = keyText(copy, "id");
        if (const auto found = byId.constFind(id); found != byId.constEnd()) {
            indexed[*found] = std::move(copy);
        } else {
            byId.insert(id, indexed.size());
            indexed.push_back(std::move(copy));
        }
    }

    std::vector<std::vector<size_t>> replies(indexed.size());
    for (size_t i = 0; i < indexed.size(); ++i) {
        if (!hasParent(indexed[i]))
            continue;
        QSet<QString> visited;
        size_t current = i;
        bool dropped = false;
        while (hasParent(indexed[current])) {
            const QString id = keyText(indexed[current], "id");
            if (visited.contains(id)) {
                dropped = true;
                break;
            }
            visited.insert(id);
            const auto parent = byId.constFind(keyText(indexed[current], "parent_id"));
            if (parent == byId.constEnd()) {
                dropped = true;
                break;
            }
            current = *parent;
        }
        if (!dropped)
            replies[current].push_back(i);
    }

    core::Json threads = core::Json::array();
    for (size_t i = 0; i < indexed.size(); ++i) {
        if (hasParent(indexed[i]))
            continue;
        std::vector<size_t> &mine = replies[i];
        std::stable_sort(mine.begin(), mine.end(), [&indexed](size_t a, size_t b) {
            return keyText(indexed[a], "created_at") < keyText(indexed[b], "created_at");
        });
        core::Json root = indexed[i];
        for (size_t reply : mine)
            root["replies"].push_back(indexed[reply]);
        threads.push_back(std::move(root));
    }
    return threads;
}

} // namespace site_shell
