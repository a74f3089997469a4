/*
 * Turns loosely shaped JSON from the device and the site into the reference rows and text a turn
 * gives the model. Most row texts go through referenceField, so callers list the members in order
 * of preference. Memory and site rows become JSON arrays, while growth, relationship and plain
 * facts become text, where an empty string means there is nothing to say. The functions keep no
 * state between calls.
 */
#include "room_engine/room_context_references.h"

#include "core/failures.h"
#include "core/text_measure.h"

#include <QCryptographicHash>
#include <QStringList>

namespace room_engine {

namespace {

using core::Json;

// The status entry is not counted here, so siteReferences can return up to 15 references.
constexpr int kSiteItems = 14;

// A count of the site's statistics; a missing one reads 0.
QString count(const Json &stats, std::string_view key)
{
    const Json &value = core::jsonMember(stats, key);
    return value.is_null() ? QStringLiteral("0") : core::jsonScalarText(value);
}

// The fallback replaces a null or missing member; an empty string that is present does not trigger
// it.
QString textOr(const Json &object, std::string_view key, const QString &fallback)
{
    const Json &value = core::jsonMember(object, key);
    return value.is_null() ? fallback : core::jsonScalarText(value);
}

} // namespace

// A member holding just blanks counts as empty and the next key is tried: {"context": "  ",
// "content": "Hi"} gives "Hi" for the keys context, content.
QString referenceField(const Json &row, std::initializer_list<std::string_view> keys)
{
    for (std::string_view key : keys) {
        const QString text = core::trimmedWhiteSpace(core::jsonScalarText(core::jsonMember(row, key)));
        if (!text.isEmpty())
            return text;
    }
    return {};
}

QString memorySourceTurnId(const Json &memory)
{
    const Json &source = core::jsonMember(memory, "sourceTurnId");
    // Editing by hand rules out this direct id, yet the metadata below can still name a turn.
    if (!source.is_null() && core::jsonMember(memory, "manuallyEdited") != Json(true))
        return core::jsonScalarText(source);
    const Json &metadataValue = core::jsonMember(memory, "metadata");
    Json metadata = Json::object();
    // Metadata may come as JSON text or as an object; both are brought to a map so that the
    // lookups below work the same way.
    if (metadataValue.is_string()) {
        try {
            metadata = core::jsonMap(core::parseJson(metadataValue.get<std::string>(), QString()));
        } catch (const core::FormatError &) {
            // Unreadable metadata names no turn.
        }
    } else {
        metadata = core::jsonMap(metadataValue);
    }
    if (!core::isText(core::jsonMember(metadata, "sourceKind"), "chat-turn-auto"))
        return {};
    return core::jsonScalarText(core::jsonMember(metadata, "sourceTurnId"));
}

Json memoryReferences(const Json &rows)
{
    Json references = Json::array();
    for (const Json &row : rows) {
        const QString text = referenceField(row, {"context", "content", "summary"});
        if (text.isEmpty())
            continue;
        // Rows without an id share the id "memory", so ids in the result need not be unique.
        QString id = referenceField(row, {"id", "memoryId"});
        if (id.isEmpty())
            id = QStringLiteral("memory");
        QString when = referenceField(row, {"createdAt"});
        if (when.isEmpty())
            when = QStringLiteral("历史聊天");
        Json reference = Json::object();
        reference["id"] = core::toUtf8(id);
        reference["turnId"] = core::toUtf8(memorySourceTurnId(row));
        // A row with the content "Likes tea" and no createdAt becomes "[历史聊天] Likes tea".
        reference["content"] = core::toUtf8(u'[' + when + QStringLiteral("] ") + text);
        references.push_back(std::move(reference));
    }
    return references;
}

QString referenceFacts(const Json &map)
{
    QStringList lines;
    if (!map.is_object())
        return {};
    for (const auto &[key, value] : map.items()) {
        // Nested values are dropped rather than flattened: {"city": "Oslo", "tags": [1]} gives the
        // single line "city：Oslo".
        if (value.is_null() || value.is_object() || value.is_array())
            continue;
        lines.append(core::fromUtf8(key) + QStringLiteral("：") + core::jsonScalarText(value));
    }
    return lines.join(u'\n');
}

Json siteReferences(const Json &data)
{
    Json references = Json::array();
    const Json &site = core::jsonMember(data, "site");
    // The "online" default applies inside a site object; with no such object the status entry is
    // left out, so a bare feed makes no claim about the site.
    if (site.is_object() && !site.empty()) {
        const Json &stats = core::jsonMember(data, "stats");
        const QString content = QStringLiteral("汐珀空间最新公开状况：\n站点状态：") + textOr(site, "status", QStringLiteral("online"))
            + QStringLiteral("；动态更新时间：") + textOr(data, "updatedAt", QStringLiteral("未知")) + QStringLiteral("。\n")
            + QStringLiteral("公开统计：文章 ") + count(stats, "articles") + QStringLiteral("，图库 ")
            + count(stats, "galleryItems") + QStringLiteral("，像素画 ") + count(stats, "pixelArtworks")
            + QStringLiteral("，广场留言 ") + count(stats, "plazaMessages") + QStringLiteral("。");
        references.push_back(Json{{"id", "site-status"}, {"content", core::toUtf8(content)}});
    }
    // The data may be the list itself or hold it under "items".
    const Json items = core::jsonRows(data.is_array() ? data : core::jsonMember(data, "items"));
    int taken = 0;
    for (const Json &row : items) {
        // The counter is compared before it grows: at the fifteenth row it reads 14 and the loop
        // ends with fourteen items taken.
        if (taken++ == kSiteItems)
            break;
        references.push_back(Json{{"id", core::jsonMember(row, "id")},
                                  {"title", core::jsonMember(row, "title")},
                                  {"content", core::toUtf8(referenceField(row, {"summary", "content", "text"}))}});
    }
    return references;
}

QString growthReference(const Json &data)
{
    const Json level = core::jsonMap(core::jsonMember(data, "level"));
    if (level.empty())
        return {};
    QStringList open;
    for (const Json &task : core::jsonRows(core::jsonMember(core::jsonMember(data, "today"), "tasks"))) {
        // The boolean true is what marks a task as done; a missing or oddly typed flag still
        // counts as open.
        if (core::jsonMember(task, "completed") == Json(true))
            continue;
        const QString label = core::jsonScalarText(core::jsonMember(task, "label"));
        if (!label.isEmpty())
            open.append(label);
    }
    const Json &current = core::jsonMember(core::jsonMember(data, "streak"), "current");
    const QString streak = current.is_null() ? QStringLiteral("0") : core::jsonScalarText(current);
    const QStringList lines{
        QStringLiteral("当前用户的zu成长状态（仅在相关话题中自然使用，不要每次主动播报数值）："),
        QStringLiteral("Lv.") + core::jsonScalarText(core::jsonMember(level, "level")) + QStringLiteral("「")
            + core::jsonScalarText(core::jsonMember(level, "title")) + QStringLiteral("」，总经验 ")
            + core::jsonScalarText(core::jsonMember(level, "totalXp")) + QStringLiteral("，连续相伴 ") + streak
            + QStringLiteral(" 天。"),
        open.isEmpty() ? QStringLiteral("今日成长任务已经全部完成。")
                       : QStringLiteral("今日尚未完成：") + open.join(QStringLiteral("、")) + QStringLiteral("。"),
        QStringLiteral("签到和分享是固定任务，第三项会在主舞台、广场、像素画、图库和珀音快跑中每日轮换。用户询问时再简短引导，不要使用客服式播报。"),
    };
    return lines.join(u'\n');
}

QString relationshipReference(const Json &data)
{
    // Comparing with Json(true) keeps a missing flag, the number 1 or the text "true" from
    // counting as enabled.
    if (core::jsonMember(data, "enabled") != Json(true))
        return {};
    return QStringLiteral("角色互动进度：") + core::jsonScalarText(core::jsonMember(data, "stage")) + QStringLiteral("，")
        + core::jsonScalarText(core::jsonMember(data, "score"))
        + QStringLiteral("/1000。这是互动记录，不是真人情感。保持绮沙罗原作身份和个性，语气可以随熟悉程度自然亲近；"
                         "不要主动播报分数，也不要因用户缺席、悲伤或拒绝而责备。");
}

QString memoryRevision(const Json &record)
{
    // The hash covers the serialised text, so a change in how jsonDump writes a record would give
    // an unchanged memory a new revision.
    const std::string text = core::jsonDump(record);
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArrayView(text.data(), qsizetype(text.size())), QCryptographicHash::Sha256)
            .toHex());
}

} // namespace room_engine
