// The reference context of a turn and the model's tools: members of RoomWorkspace.
#include "room_engine/room_workspace.h"

#include "core/account.h"
#include "core/clock.h"
#include "core/failures.h"
#include "core/js_regex.h"
#include "core/room_settings.h"
#include "core/site/site_client.h"
#include "room_context/context/room_context_pack.h"
#include "room_context/context/room_knowledge.h"
#include "room_context/context/room_memory_search.h"
#include "room_context/tools/room_model_tools.h"
#include "room_context/tools/room_tools.h"
#include "room_context/wire/model_call.h"
#include "room_engine/room_context_references.h"
#include "room_engine/room_reply_text.h"

#include <QPointer>
#include <QSet>
#include <QUrl>

#include <algorithm>

namespace room_engine {

namespace {

using core::Json;
using namespace std::chrono_literals;

// context() packs with this budget for the protocol "ollama" and with the larger one for any other
// protocol.
constexpr int kOllamaContextBudget = 4000;
constexpr int kContextBudget = 8000;

// Escapes "&", "=" and the like, so that free text stays within its one query parameter.
QString encoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

std::string jsonOfIds(const QStringList &ids)
{
    Json list = Json::array();
    for (const QString &id : ids)
        list.push_back(core::toUtf8(id));
    return core::jsonDump(list);
}

// A match anywhere in the question counts, inside a word too: "research" asks for a search because
// it contains "search".
bool asksForWebSearch(const QString &question)
{
    static const core::JsRegExp pattern(QString::fromUtf8(reply_patterns::kWebSearchRequest), QStringLiteral("i"));
    return pattern.test(question);
}

QString dataUrlOf(const std::optional<Json> &image)
{
    return image ? core::jsonScalarText(core::jsonMember(*image, "dataUrl")) : QString();
}

} // namespace

Json RoomWorkspace::modelTools(const std::optional<Json> &image) const
{
    return room_context::allowedRoomModelTools(m_controller.settings(), image.has_value());
}

// Runs one tool call of the model. The offer is worked out again from the present settings, so a
// tool switched off since the model was told of it is refused. A failing tool leaves as an
// exception; it is not reported through "isError".
QCoro::Task<Json> RoomWorkspace::executeModelTool(room_context::ModelCall call, std::optional<Json> image)
{
    const Json offered = modelTools(image);
    const std::string name = core::toUtf8(call.name());
    const bool allowed = std::any_of(offered.begin(), offered.end(), [&name](const Json &tool) {
        return core::isText(core::jsonMember(tool, "name"), name);
    });
    if (!allowed)
        throw core::ApiFailure(QStringLiteral("模型工具未授权"));
    Json arguments = room_context::roomModelArguments(call);
    // The picture comes from the turn itself and replaces whatever address the model wrote into
    // its arguments.
    if (call.name() == u"understand_image")
        arguments["image_url"] = core::toUtf8(dataUrlOf(image));
    const QString text = co_await m_tools->tool(m_controller.settings(), call.name(), std::move(arguments),
                                                m_controller.siteClient().cookie());
    co_return Json{{"content", core::toUtf8(text)}, {"isError", false}};
}

// Reads one optional source within a time limit. Callers can't tell a failure from an empty reply:
// both arrive as nullopt, and they then leave out the source's key.
QCoro::Task<std::optional<Json>> RoomWorkspace::siteSource(QString path, std::chrono::milliseconds limit,
                                                           std::function<void()> checkCurrent)
{
    try {
        std::optional<Json> reply = co_await core::withTimeout(request(QStringLiteral("GET"), path), limit);
        if (!reply)
            co_return std::nullopt;
        // If the turn went stale during the wait, this throws, and the handler below swallows it
        // like any other failure. That is why buildSources() calls checkCurrent itself once its
        // waits are over.
        checkCurrent();
        co_return std::move(reply);
    } catch (...) {
        // A silent source: its key is left out and the turn goes on.
        co_return std::nullopt;
    }
}

// Finds the memories for a question, from this device or from the site. With memoryIds it doesn't
// choose anew but reads those same records again, which is how context() refreshes a cached turn.
// An empty array means nothing fitted or memory isn't in use; an exception means the read failed,
// and context() treats the two differently.
QCoro::Task<Json> RoomWorkspace::chatMemories(QString question, QStringList excludedTurnIds,
                                              std::optional<QStringList> memoryIds)
{
    const core::RoomSettings settings = m_controller.settings();
    if (!settings.flag("memoryEnabled", true))
        co_return Json::array();
    const QSet<QString> excluded(excludedTurnIds.cbegin(), excludedTurnIds.cend());
    const auto allowed = [&excluded](const Json &row) { return !excluded.contains(memorySourceTurnId(row)); };
    const int limit = room_context::memoryRetrievalLimit(settings);

    if (!m_controller.account() || m_memorySource == u"local") {
        const room_context::RoomMemoryQuery query(question);
        QList<Json> chosen;
        if (!memoryIds) {
            QList<std::pair<double, Json>> scored;
            for (const Json &record : m_localMemories) {
                if (!allowed(record))
                    continue;
                const double score = query.score(core::jsonScalarText(core::jsonMember(record, "content")));
                // A score of zero means no relation to the question, so the list may stay shorter
                // than the limit. The stable sort below keeps records of equal score in their
                // stored order.
                if (score > 0)
                    scored.append(std::make_pair(score, record));
            }
            std::stable_sort(scored.begin(), scored.end(),
                             [](const auto &a, const auto &b) { return a.first > b.first; });
            for (const auto &[score, record] : scored)
                chosen.append(record);
        } else {
            // The order of the ids decides the order of the result, and no score is asked for. An
            // id whose record is gone or excluded just yields nothing.
            for (const QString &id : *memoryIds) {
                for (const Json &record : m_localMemories) {
                    if (allowed(record) && core::jsonScalarText(core::jsonMember(record, "id")) == id)
                        chosen.append(record);
                }
            }
        }
        Json rows = Json::array();
        for (const Json &record : chosen.mid(0, limit)) {
            // The additions go into a copy, so the stored record stays as it is. The revision lets
            // context() see later whether the memory has changed since its excerpt was made.
            Json row = record;
            row["context"] = core::toUtf8(query.excerpt(core::jsonScalarText(core::jsonMember(record, "content"))));
            row["retrievalRevision"] = core::toUtf8(memoryRevision(record));
            rows.push_back(std::move(row));
        }
        co_return rows;
    }

    // This counts as a successful read without hits, so context() shows no notice and may still
    // cache the turn.
    if (settings.demo || m_controller.isExpired() || m_controller.isSessionChecking())
        co_return Json::array();
    QString path = QStringLiteral("/api/room/memory?purpose=chat&limit=") + QString::number(limit)
        + QStringLiteral("&q=") + encoded(question) + QStringLiteral("&excludeTurnIds=")
        + encoded(core::fromUtf8(jsonOfIds(excludedTurnIds)));
    if (memoryIds)
        path += QStringLiteral("&memoryIds=") + encoded(core::fromUtf8(jsonOfIds(*memoryIds)));
    const std::optional<Json> reply = co_await core::withTimeout(request(QStringLiteral("GET"), path),
                                                                 m_contextLimits.source);
    if (!reply)
        throw core::ApiFailure(QStringLiteral("记忆暂不可用"));
    if (core::isText(core::jsonMember(core::jsonMember(*reply, "retrieval"), "backend"), "unavailable"))
        throw core::ApiFailure(QStringLiteral("记忆暂不可用"));
    // A "recent" selection is dropped and gives an empty list, not a failure.
    if (core::isText(core::jsonMember(*reply, "selection"), "recent"))
        co_return Json::array();
    const QSet<QString> wanted = memoryIds ? QSet<QString>(memoryIds->cbegin(), memoryIds->cend()) : QSet<QString>();
    Json rows = Json::array();
    for (const Json &row : core::jsonRows(core::jsonMember(*reply, "data"))) {
        if (rows.size() >= size_t(limit))
            break;
        // The exclusions and ids were sent with the request, but they are applied to the reply
        // again, as is the limit above. The result therefore keeps to them whatever rows come
        // back.
        if (!allowed(row) || (memoryIds && !wanted.contains(core::jsonScalarText(core::jsonMember(row, "id")))))
            continue;
        rows.push_back(row);
    }
    co_return rows;
}

// Gathers everything the context pack is made from, keyed by source. Local facts come first, then
// the site's optional sources, then tool results. Most sources may be missing without harm; only a
// lost workspace, a stale turn or an image that must go through MCP ends the turn with an
// exception.
QCoro::Task<Json> RoomWorkspace::buildSources(QString question, QStringList excludedTurnIds,
                                              std::optional<Json> image, Json rows,
                                              std::function<void()> checkCurrent)
{
    // The workspace can be deleted during any wait. Each wait below is followed by a check of this
    // pointer before a member is used again.
    QPointer<RoomWorkspace> self(this);
    const core::RoomSettings settings = m_controller.settings();
    Json sources = Json::object();
    sources["time"] = core::toUtf8(
        core::DateTimeValue::localFromMicroseconds(m_controller.clock().microsecondsSinceEpoch()).toIso8601());

    QStringList environment;
    // A shared scene takes the place of the room's own world; the two are never merged.
    const QString place = referenceFacts(m_sharedScene ? *m_sharedScene : m_world);
    if (!place.isEmpty())
        environment.append(place);
    if (m_profile.is_object() && !m_profile.empty())
        environment.append(QStringLiteral("访客资料：\n") + referenceFacts(m_profile));
    sources["environment"] = core::toUtf8(environment.join(u'\n'));

    const QSet<QString> excluded(excludedTurnIds.cbegin(), excludedTurnIds.cend());
    // Turns that are excluded must not steer the choice of knowledge either, so they are left out
    // before the selection and the persona query see the history.
    QList<core::ChatTurn> older;
    for (const core::ChatTurn &turn : m_controller.history()) {
        if (!excluded.contains(turn.id()))
            older.append(turn);
    }
    const Json knowledge = room_context::selectRoomKnowledge(question, settings, older);
    sources["knowledge"] = knowledge;
    sources["memories"] = memoryReferences(rows);

    const QString visionMode = settings.option("visionMode", QStringLiteral("auto"));
    const bool mcpEnabled = settings.flag("mcpEnabled", false);
    // Checked before the first request, so an impossible combination of settings fails at once. It
    // applies in demo mode too, as the demo return comes after it.
    if (image && visionMode == u"mcp" && !mcpEnabled)
        throw core::ApiFailure(QStringLiteral("请先启用 MCP 图片理解，或将图片理解策略改为自动"));
    // Demo mode ends here with time, environment, knowledge and memories, and without having sent
    // a request.
    if (settings.demo)
        co_return sources;

    // The persona is looked up only if knowledge is enabled and the entries already selected leave
    // a reason to ask.
    const bool askPersona = settings.flag("knowledgeEnabled", true)
        && room_context::shouldRetrieveRoomPersona(room_context::roomKnowledgeQuery(question, older), knowledge);
    // Both tasks start as they are created, so the two requests overlap and the wait is about as
    // long as the slower one. When no persona is wanted, the lambda supplies a task that finishes
    // at once with nullopt, since whenBoth needs a pair.
    auto persona = askPersona
        ? siteSource(QStringLiteral("/api/room/persona-memory?q=") + encoded(question) + QStringLiteral("&limit=3"),
                     m_contextLimits.source, checkCurrent)
        : []() -> QCoro::Task<std::optional<Json>> { co_return std::nullopt; }();
    auto feed = siteSource(QStringLiteral("/api/site-feed?limit=20"), m_contextLimits.source, checkCurrent);
    auto both = co_await core::whenBoth(std::move(persona), std::move(feed));
    if (!self)
        throw core::ApiFailure(QStringLiteral("对话已取消"));
    if (both.first)
        sources["personaMemories"] = core::jsonRows(core::jsonMember(*both.first, "data"));
    if (both.second)
        sources["site"] = siteReferences(core::jsonMember(*both.second, "data"));
    // Needed although siteSource() was given the same check: there a stale turn only looks like a
    // missing source.
    checkCurrent();

    const bool signedIn = m_controller.account() && !m_controller.isExpired() && !m_controller.isSessionChecking();
    // The relationship belongs to the account's memories, so it is skipped when memory is off or
    // the local source is chosen. The growth data below needs only a valid session.
    if (signedIn && settings.flag("memoryEnabled", true) && m_memorySource != u"local") {
        const std::optional<Json> reply =
            co_await siteSource(QStringLiteral("/api/room/relationship"), m_contextLimits.relationship, checkCurrent);
        if (!self)
            throw core::ApiFailure(QStringLiteral("对话已取消"));
        const QString relationship = reply ? relationshipReference(core::jsonMember(*reply, "data")) : QString();
        if (!relationship.isEmpty())
            sources["relationship"] = core::toUtf8(relationship);
    }
    if (signedIn) {
        const std::optional<Json> reply =
            co_await siteSource(QStringLiteral("/api/growth/me"), m_contextLimits.source, checkCurrent);
        if (!self)
            throw core::ApiFailure(QStringLiteral("对话已取消"));
        if (reply)
            sources["growth"] = core::toUtf8(growthReference(core::jsonMember(*reply, "data")));
    }
    checkCurrent();

    // Without MCP the key "toolResults" is absent; with it the key is set even if no tool gave an
    // answer.
    if (!mcpEnabled)
        co_return sources;
    const std::optional<QString> cookie = m_controller.siteClient().cookie();
    Json results = Json::array();
    // The mode "model" skips this step. In "mcp" mode a failure or an empty answer ends the turn,
    // while in other modes the turn goes on without a description.
    if (image && visionMode != u"model") {
        bool failed = false;
        try {
            Json arguments = Json::object();
            arguments["image_url"] = core::toUtf8(dataUrlOf(image));
            arguments["prompt"] = core::toUtf8(question.isEmpty() ? QStringLiteral("描述图片") : question);
            const QString answer = co_await m_tools->tool(settings, QStringLiteral("understand_image"),
                                                          std::move(arguments), cookie);
            checkCurrent();
            if (!answer.isEmpty())
                results.push_back(Json{{"id", "understand_image"}, {"content", core::toUtf8(answer)}});
        } catch (...) {
            // Only noted here, so that a deleted workspace is reported as a cancelled turn before
            // the image error is considered.
            failed = true;
        }
        if (!self)
            throw core::ApiFailure(QStringLiteral("对话已取消"));
        if (failed && visionMode == u"mcp")
            throw core::ApiFailure(QStringLiteral("图片理解服务不可用，请检查 MCP 后重试"));
        // An empty list stands for "no image answer" only because this runs before the web search,
        // which fills the same list.
        if (visionMode == u"mcp" && results.empty())
            throw core::ApiFailure(QStringLiteral("MCP 图片理解工具未启用"));
    }
    if (asksForWebSearch(question)) {
        try {
            Json arguments = Json::object();
            arguments["query"] = core::toUtf8(question);
            const QString answer = co_await m_tools->tool(settings, QStringLiteral("web_search"),
                                                          std::move(arguments), cookie);
            checkCurrent();
            if (!answer.isEmpty())
                results.push_back(Json{{"id", "web_search"}, {"content", core::toUtf8(answer)}});
        } catch (...) {
            // The turn goes on without search results.
        }
        if (!self)
            throw core::ApiFailure(QStringLiteral("对话已取消"));
    }
    sources["toolResults"] = std::move(results);
    co_return sources;
}

// Builds the reference context of one turn. A repeated call with the same cacheKey reuses the
// sources gathered before, including tool results, but reads the memories again, so that deleted
// or changed ones don't linger. The order is: take the cache, read memories, build or reuse the
// sources, store the cache, pack.
QCoro::Task<room_context::RoomContextPack> RoomWorkspace::context(QString question, QStringList excludedTurnIds,
                                                                   std::optional<Json> image,
                                                                   std::function<bool()> isCurrent, QString cacheKey,
                                                                   QString protocol)
{
    QPointer<RoomWorkspace> self(this);
    co_await core::delay(0ms);
    if (!self)
        throw core::ApiFailure(QStringLiteral("对话已取消"));
    // Account scope and memory identity are fixed here, and checkCurrent compares against them
    // after the waits. Without this, data of one account could end up in a turn of another.
    const QString scope = m_controller.scope();
    const QString identity = memoryIdentity();
    const std::function<void()> checkCurrent = [self, scope, identity, isCurrent] {
        if (!self || self->m_controller.scope() != scope)
            throw core::ApiFailure(QStringLiteral("账号已切换"));
        self->requireMemoryIdentity(identity);
        if (!isCurrent())
            throw core::ApiFailure(QStringLiteral("对话已取消"));
    };
    checkCurrent();

    std::optional<Json> cachedSources;
    Json cachedRows = Json::array();
    if (m_contextCacheKey == cacheKey) {
        cachedSources = m_contextCacheSources;
        cachedRows = m_contextCacheMemories;
    }
    // The single cache slot is emptied before the first wait and filled again only after success.
    // A call that fails or is cancelled therefore leaves nothing behind, and the next one gathers
    // its sources afresh.
    m_contextCacheKey.reset();
    m_contextCacheSources = Json();
    m_contextCacheMemories = Json::array();

    std::optional<QStringList> cachedIds;
    if (cachedSources) {
        // Set even when the cached turn had no memories. The empty list then means "none", whereas
        // nullopt would start a new search and could bring in memories the turn had not seen.
        cachedIds.emplace();
        for (const Json &row : cachedRows)
            cachedIds->append(core::jsonScalarText(core::jsonMember(row, "id")));
    }
    Json rows = Json::array();
    bool memoriesRead = false;
    std::exception_ptr memoryFailure;
    try {
        Json fresh = co_await chatMemories(question, excludedTurnIds, cachedIds);
        checkCurrent();
        rows = std::move(fresh);
        memoriesRead = true;
    } catch (...) {
        memoryFailure = std::current_exception();
    }
    if (memoryFailure) {
        // A stale turn also lands in the handler above, and it must end here instead of being
        // reported as a memory failure. Otherwise the turn continues with no memories, and the
        // notice is left out if the session has expired.
        checkCurrent();
        if (!m_controller.isExpired())
            emit syncStatusReported(QStringLiteral("记忆暂不可用，本轮仍可对话"));
    }
    if (cachedSources) {
        // An unchanged memory keeps the excerpt the turn saw first.
        for (Json &row : rows) {
            const Json &revision = core::jsonMember(row, "retrievalRevision");
            // Two missing revisions would compare equal, so a row without one is never matched and
            // stays as freshly read.
            if (revision.is_null())
                continue;
            for (const Json &cached : cachedRows) {
                if (core::jsonMember(cached, "id") == core::jsonMember(row, "id")
                    && core::jsonMember(cached, "retrievalRevision") == revision) {
                    // If the cached and the fresh row both have revision "a", the cached row with
                    // its old excerpt is used; if the fresh one has "b", it stays. Cached rows
                    // missing from the fresh read are not brought back.
                    row = cached;
                    break;
                }
            }
        }
    }

    Json sources;
    if (!cachedSources) {
        Json built = co_await buildSources(question, excludedTurnIds, image, rows, checkCurrent);
        sources = std::move(built);
        checkCurrent();
        if (memoriesRead) {
            Json kept = sources;
            // The memories are kept as rows in their own field and turned into references again on
            // reuse, so a stored copy here would only go out of date.
            kept.erase("memories");
            m_contextCacheKey = cacheKey;
            m_contextCacheSources = std::move(kept);
            m_contextCacheMemories = rows;
        }
    } else {
        sources = *cachedSources;
        sources["memories"] = memoryReferences(rows);
        // After a failed read nothing is stored, even though the sources are good: caching the
        // empty rows would fix the turn to having no memories.
        if (memoriesRead) {
            m_contextCacheKey = cacheKey;
            m_contextCacheSources = std::move(*cachedSources);
            m_contextCacheMemories = rows;
        }
    }
    co_return room_context::packRoomContext(sources, protocol == u"ollama" ? kOllamaContextBudget : kContextBudget);
}

} // namespace room_engine
