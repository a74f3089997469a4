/*
 * Decides whether DeepSeek's extensions apply to a set of room settings, builds the request
 * address and chat body, and normalises the metadata stored with chat turns. The address from
 * endpoint() doubles as the identity of a connection: body() compares it with the endpoint
 * recorded beside files and tool calls, and uses them only on a match. Stored turns pass through
 * metadata() before body() reads them, which checks their size and trims their lists. The methods
 * keep no state between calls, so they need no particular order.
 */
#include "providers/deepseek.h"

#include "core/endpoints.h"
#include "core/failures.h"
#include "core/js_regex.h"
#include "providers/llm_patterns.h"
#include "core/stream/model_bound.h"
#include "providers/model_runtime.h"
#include "providers/providers_common.h"
#include "room_context/wire/chat_endpoint.h"
#include "room_context/wire/provider_hosts.h"

#include <QHash>

#include <algorithm>

namespace providers {
namespace {

using core::Json;

constexpr qint64 kMetadataBytes = 512'000;
constexpr qsizetype kMaxAttachedFiles = 5;
// A stored record may list more files than a new message may attach. Surplus files in a record are
// dropped, while surplus attachments make body() throw.
constexpr qsizetype kMaxRecordFiles = 10;
constexpr qsizetype kMaxServerToolCalls = 64;
constexpr qsizetype kMaxAnnotations = 50;
// 100 × 1,048,576 bytes. A larger recorded size is lowered to this value, not refused.
constexpr qint64 kMaxFileSize = 104'857'600;
constexpr int kDefaultMaxTokens = 4096;

const QString kForeignAttachment = QStringLiteral("附件属于其他模型连接，请重新上传");

// The pattern is compiled once, on first use, and then shared by later calls.
bool isFileId(const Json &id)
{
    static const core::JsRegExp pattern(QString::fromLatin1(patterns::kDeepseekFileId));
    return pattern.test(core::jsonScalarText(id));
}

// Compares the host alone; scheme, port and path play no part.
bool onDeepseekHost(const core::RoomSettings &settings)
{
    return QUrl(settings.llmUrl.trimmed()).host() == room_context::kDeepseekApiHost;
}

// The member as clipped text, or the fallback when it is absent or null.
Json clippedText(const Json &object, std::string_view key, qsizetype maximum, const QString &fallback = {})
{
    const Json &value = core::jsonMember(object, key);
    // Only the member's own text is clipped; the fallback is used as given. An empty string is not
    // null, so it does not bring in the fallback.
    return core::toUtf8(value.is_null() ? fallback : Deepseek::clip(core::jsonScalarText(value), maximum));
}

// The count is checked before each copy, so a limit of 0 gives an empty list and a shorter list is
// copied whole.
Json firstOf(const Json &list, qsizetype count)
{
    Json kept = Json::array();
    for (const Json &member : list) {
        if (qsizetype(kept.size()) == count)
            break;
        kept.push_back(member);
    }
    return kept;
}

// Brings any JSON value into 0 to kMaxFileSize: 200,000,000 becomes 104,857,600, -5 becomes 0, and
// a string or null becomes 0. The unsigned case must come first, because is_number_integer() is
// also true for unsigned numbers, and a huge one read as qint64 could turn negative and end up as
// 0.
Json fileSize(const Json &size)
{
    if (size.is_number_unsigned())
        return std::min<std::uint64_t>(size.get<std::uint64_t>(), kMaxFileSize);
    if (size.is_number_integer())
        return std::clamp<qint64>(size.get<qint64>(), 0, kMaxFileSize);
    if (size.is_number_float())
        return std::clamp<double>(size.get<double>(), 0, double(kMaxFileSize));
    return 0;
}

// The limit counts records kept, not entries seen. Of 12 entries with 2 unusable ones, the other
// 10 are all kept.
Json fileRecords(const Json &files)
{
    Json records = Json::array();
    for (const Json &file : files) {
        if (qsizetype(records.size()) == kMaxRecordFiles)
            break;
        if (!file.is_object() || !isFileId(core::jsonMember(file, "id")))
            continue;
        records.push_back(Json{{"id", file["id"]},
                               {"name", clippedText(file, "name", 200, QStringLiteral("文件"))},
                               {"size", fileSize(core::jsonMember(file, "size"))},
                               {"purpose", clippedText(file, "purpose", 30, QStringLiteral("user_data"))}});
    }
    return records;
}

Json filePart(const Json &id)
{
    return Json{{"type", "file"}, {"file_id", id}};
}

} // namespace

bool Deepseek::supported(const core::RoomSettings &settings)
{
    static const core::JsRegExp flashModel(QString::fromLatin1(patterns::kDeepseekFlashModel));
    const QUrl chat(settings.llmUrl.trimmed());
    if (!chat.isValid() || settings.demo)
        return false;
    // With the official service, switching off "officialApps" decides the matter at once; neither
    // the host nor "deepseekApps" can bring the extensions back.
    const bool official = settings.usesOfficialApi();
    if (official && !settings.flag("officialApps", true))
        return false;
    if (!flashModel.test(settings.model))
        return false;
    if (official || chat.host() == room_context::kDeepseekApiHost)
        return true;
    return settings.flag("deepseekApps", false);
}

// Finds the base of a custom gateway by removing a known chat suffix from its path, then appends
// the wanted path. A chat path of "/v1/chat/completions" leaves "/v1", so "/v1/files" ends up as
// "/v1/files" and the default path as "/v1/chat/completions". On DeepSeek's own host the base
// stays empty and the path is used as it is.
QUrl Deepseek::endpoint(const core::RoomSettings &settings, const QString &path)
{
    const room_context::TurnEndpoint chat = room_context::turnChatEndpoint(settings);
    if (chat.official)
        return chat.url.resolved(QUrl(QStringLiteral("/official-api/v1/deepseek") + path));

    QUrl url = chat.url;
    QString base;
    if (url.host() != room_context::kDeepseekApiHost) {
        base = url.path(QUrl::FullyEncoded);
        // At most one suffix is removed, with or without a trailing slash. A path that ends in
        // none of them is taken as the base itself.
        for (const QString &suffix : {QStringLiteral("/anthropic/v1/messages"), QStringLiteral("/chat/completions"),
                                     QStringLiteral("/responses")}) {
            if (base.endsWith(suffix + u'/')) {
                base.chop(suffix.size() + 1);
                break;
            }
            if (base.endsWith(suffix)) {
                base.chop(suffix.size());
                break;
            }
        }
        // The appended path starts with a slash of its own, so "/api/" must become "/api" to avoid
        // a double one.
        if (base.endsWith(u'/'))
            base.chop(1);
    }
    QString tail = path;
    // Both halves may carry the version. Dropping three characters turns "/v1/files" into
    // "/files", so the result does not contain "/v1/v1".
    if (base.endsWith(u"/v1") && tail.startsWith(u"/v1/"))
        tail.remove(0, 3);
    url.setPath(base + tail);
    return url;
}

// Puts the system prompt first, then the stored conversation, then the new user message. Server
// tools are not part of the result; serverTools() supplies them separately.
Json Deepseek::body(const core::RoomSettings &settings, const QString &systemPrompt, const Json &conversation,
                    const QString &text, const Json &files, const Json &image)
{
    // Built with the default chat path, so recorded endpoints match only if they were written in
    // this same fully encoded form.
    const std::string chatEndpoint = core::toUtf8(endpoint(settings).toString(QUrl::FullyEncoded));

    Json messages = Json::array({Json{{"role", "system"}, {"content", core::toUtf8(systemPrompt)}}});
    for (const Json &item : core::jsonRows(conversation)) {
        // Only role and content are copied, so the stored "deepseek" record itself does not go out
        // with the turn.
        Json message{{"role", core::jsonMember(item, "role")}, {"content", core::jsonMember(item, "content")}};
        // metadata() may throw for an oversized or malformed record, and then the whole body
        // fails, not just this turn.
        const std::optional<Json> record = metadata(core::jsonMember(item, "deepseek"));
        // Files and tool records of another connection mean nothing to this one.
        if (record && (*record)["endpoint"] == chatEndpoint) {
            const Json &role = message["role"];
            // A user turn with files becomes a list of parts, files first and the original content
            // last as text. The content is copied into the list before the list replaces it.
            if (core::isText(role, "user") && !(*record)["files"].empty()) {
                Json parts = Json::array();
                for (const Json &file : (*record)["files"])
                    parts.push_back(filePart(file["id"]));
                parts.push_back(Json{{"type", "text"}, {"text", message["content"]}});
                message["content"] = std::move(parts);
            }
            if (core::isText(role, "assistant") && !(*record)["server_tool_calls"].empty())
                message["server_tool_calls"] = (*record)["server_tool_calls"];
        }
        messages.push_back(std::move(message));
    }

    const Json attached = files.is_array() ? files : Json::array();
    // Too many attachments are refused, not trimmed, so the user learns that a file would have
    // been left out.
    if (qsizetype(attached.size()) > kMaxAttachedFiles)
        throw core::ApiFailure(QStringLiteral("每次最多附加 5 个文件"));
    Json parts = Json::array();
    for (const Json &file : attached) {
        const Json &owner = core::jsonMember(file, "endpoint");
        // Stricter than for the history above: there a record of another connection is passed
        // over, here a foreign or malformed file stops the request.
        if (!owner.is_string() || owner.get_ref<const std::string &>() != chatEndpoint
            || !isFileId(core::jsonMember(file, "id")))
            throw core::ApiFailure(kForeignAttachment);
        parts.push_back(filePart(file["id"]));
    }
    const QString dataUrl = core::jsonText(image, "dataUrl");
    if (!dataUrl.isEmpty())
        parts.push_back(Json{{"type", "image_url"}, {"image_url", Json{{"url", core::toUtf8(dataUrl)}}}});
    // Without files or an image the content is a plain string. Otherwise it is a list that ends
    // with the text part, even when the text is empty.
    if (parts.empty()) {
        messages.push_back(Json{{"role", "user"}, {"content", core::toUtf8(text)}});
    } else {
        parts.push_back(Json{{"type", "text"}, {"text", core::toUtf8(text)}});
        messages.push_back(Json{{"role", "user"}, {"content", std::move(parts)}});
    }

    // Kept as a copy, since the parameters belong to a temporary that is gone after this
    // statement; a reference would dangle.
    const Json maxOutput = core::jsonMember(ModelRuntime(settings).resolveParameters()["maxOutputTokens"], "value");
    Json body = Json::object();
    // DeepSeek's own host gets one fixed model name, whichever flash name the settings hold. Other
    // hosts get the name as configured.
    body["model"] = onDeepseekHost(settings) ? std::string("deepseek-flash") : core::toUtf8(settings.model);
    body["messages"] = std::move(messages);
    body["max_tokens"] = maxOutput.is_null() ? Json(kDefaultMaxTokens) : maxOutput;
    body["stream"] = true;
    body["stream_options"] = Json{{"include_usage", true}};
    body["thinking"] = Json{{"type", settings.flag("deepseekThinking", false) ? "enabled" : "disabled"}};
    body["safety_check"] = Json{{"level", "high"}};
    body["title"] = Json{{"enabled", true}};
    return body;
}

Json Deepseek::serverTools(const core::RoomSettings &settings)
{
    Json tools = Json::array();
    if (settings.flag("deepseekSearch", false))
        tools.push_back(Json{{"type", "deepseek_web_search"}});
    if (settings.flag("deepseekReadUrl", true))
        tools.push_back(Json{{"type", "deepseek_read_url"}});
    return tools;
}

// The provider is checked before the size, so a foreign value gives nothing instead of a failure.
// The size limit applies to the value as it came in, before lists and texts are cut.
std::optional<Json> Deepseek::metadata(const Json &value)
{
    if (!value.is_object() || !core::isText(core::jsonMember(value, "provider"), "deepseek"))
        return std::nullopt;
    core::modelBound(value, kMetadataBytes);
    const Json &truncated = core::jsonMember(value, "truncated");
    return Json{{"provider", "deepseek"},
                {"endpoint", clippedText(value, "endpoint", 500)},
                {"files", fileRecords(listMember(value, "files"))},
                {"server_tool_calls", firstOf(listMember(value, "server_tool_calls"), kMaxServerToolCalls)},
                {"annotations", firstOf(listMember(value, "annotations"), kMaxAnnotations)},
                {"title", clippedText(value, "title", 160)},
                {"truncated", core::isTrue(truncated)}};
}

// Remembers the index at which each address was first listed. Citing A as "x", B as "y" and A
// again as "z" gives A titled "z", then B titled "y".
Json Deepseek::sources(const std::optional<Json> &record)
{
    Json sources = Json::array();
    if (!record)
        return sources;
    QHash<QString, qsizetype> places;
    for (const Json &annotation : core::jsonRows(core::jsonMember(*record, "annotations"))) {
        const Json &citation = core::jsonMember(annotation, "url_citation");
        // Accepts both shapes: fields nested under "url_citation", or fields placed directly on
        // the annotation.
        const Json &entry = citation.is_object() ? citation : annotation;
        const QUrl url(core::jsonScalarText(core::jsonMember(entry, "url")));
        if (!url.isValid() || (url.scheme() != u"https" && url.scheme() != u"http") || url.host().isEmpty()
            || !url.userInfo().isEmpty())
            continue;
        // The fully encoded form serves as the key for duplicates, as the stored address and as
        // the title when none is given.
        const QString key = url.toString(QUrl::FullyEncoded);
        const Json &title = core::jsonMember(entry, "title");
        const std::string shown = core::toUtf8(clip(title.is_null() ? key : core::jsonScalarText(title), 240));
        const auto place = places.constFind(key);
        if (place != places.cend()) {
            sources[*place]["title"] = shown;
            continue;
        }
        places.insert(key, qsizetype(sources.size()));
        sources.push_back(Json{{"url", core::toUtf8(key)}, {"title", shown}});
    }
    return sources;
}

QString Deepseek::clip(const QString &text, qsizetype maximum)
{
    // left() returns the whole text when it is shorter than the maximum.
    return text.left(maximum);
}

} // namespace providers
