/*
 * Builds the HTTP request that asks a provider for one page of its models, starting from the
 * room's chat settings. catalogPlan recognises the provider from the chat address, looks up its
 * entry in the reference table, and checks endpoint, key, workspace and cursor before it assembles
 * URL and headers. Each check throws, so a plan that is returned has passed them all. The cursor
 * is the one normalizeCatalog gave for the page before, and the plan carries the provider key that
 * normalizeCatalog needs to read the answer.
 */
#include "providers/catalog/catalog_plan.h"

#include "core/endpoints.h"
#include "core/failures.h"
#include "core/js_regex.h"
#include "core/json.h"
#include "providers/catalog/catalog_common.h"
#include "providers/catalog/catalog_patterns.h"
#include "providers/catalog/catalog_provider.h"
#include "room_context/reference/room_reference.h"
#include "room_context/wire/chat_endpoint.h"
#include "room_context/wire/provider_hosts.h"

#include <QList>
#include <utility>

namespace providers {
namespace {

constexpr qsizetype kMaxKeyUnits = 2048;
constexpr qsizetype kMaxRequestCursorUnits = 1024;

const QString kBadCursor = QStringLiteral("模型列表分页游标无效。");

bool matchesPattern(const char *pattern, const QString &text)
{
    return core::JsRegExp(QString::fromLatin1(pattern)).test(text);
}

// The workspace host a DashScope region without a shared list is asked through.
QString aliyunListHost(const QString &host, const core::RoomSettings &settings)
{
    QString region;
    if (host == room_context::kDashScopeMainlandHost)
        region = QStringLiteral("cn-beijing");
    else if (host == room_context::kDashScopeUsHost)
        region = QStringLiteral("us-east-1");
    else
        return host;
    // The pattern allows 1 to 64 lower-case letters, digits and hyphens. As dots and slashes are
    // refused, the setting can fill only one label of the host: "ws1" on the mainland host gives
    // "ws1.cn-beijing." and the workspace domain.
    const QString workspace = settings.option("aliyunWorkspaceId");
    if (!matchesPattern(patterns::kCatalogWorkspaceLabel, workspace))
        throw core::ApiFailure(QStringLiteral("此地域的百炼模型列表需要工作空间 ID，可在高级设置填写。"));
    return workspace + u'.' + region + u'.' + room_context::kModelStudioWorkspaceDomain;
}

using QueryItems = QList<std::pair<QString, QString>>;

// Every name and value percent-encoded whole: a page token may hold "+", "/", "=" or "&".
QString percentEncodedQuery(const QueryItems &items)
{
    QByteArray text;
    for (const auto &[name, value] : items) {
        if (!text.isEmpty())
            text += '&';
        // A token "a+b=" goes out as "a%2Bb%3D"; left bare, many servers would read the "+" as a
        // blank.
        text += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return QString::fromLatin1(text);
}

// Adds the paging members of the provider for cursor to query.
void addPaging(QueryItems &query, const QString &provider, const QString &cursor)
{
    // An empty cursor means the first page and needs no check. The patterns admit pages 1 to 999
    // for Aliyun and offsets of up to five digits for OpenRouter.
    const auto check = [&cursor](const char *pattern) {
        if (!cursor.isEmpty() && !matchesPattern(pattern, cursor))
            throw core::ApiFailure(kBadCursor);
    };
    if (provider == u"gemini") {
        query.append({QStringLiteral("pageSize"), QStringLiteral("1000")});
        // Gemini's token has no pattern to match; it has passed only the length and control
        // character checks in catalogPlan.
        if (!cursor.isEmpty())
            query.append({QStringLiteral("pageToken"), cursor});
    } else if (provider == u"aliyun") {
        check(patterns::kCatalogAliyunCursor);
        query.append({QStringLiteral("page_no"), cursor.isEmpty() ? QStringLiteral("1") : cursor});
        query.append({QStringLiteral("page_size"), QStringLiteral("100")});
        query.append({QStringLiteral("capabilities"), QStringLiteral("TG")});
    } else if (provider == u"openrouter") {
        check(patterns::kCatalogOpenRouterCursor);
        query.append({QStringLiteral("offset"), cursor.isEmpty() ? QStringLiteral("0") : cursor});
        query.append({QStringLiteral("limit"), QStringLiteral("500")});
    } else if (provider == u"anthropic") {
        check(patterns::kCatalogAnthropicCursor);
        if (!cursor.isEmpty())
            query.append({QStringLiteral("after_id"), cursor});
    } else if (!cursor.isEmpty()) {
        // nextCursorOf gives the remaining providers no cursor, so one that arrives here belongs
        // to another provider's list.
        throw core::ApiFailure(QStringLiteral("此服务商不支持该分页游标。"));
    }
}

} // namespace

CatalogPlan catalogPlan(const core::RoomSettings &settings, const QString &cursor)
{
    CatalogPlan plan;
    plan.provider = catalogProvider(settings.llmUrl);
    const core::Json providers = room_context::RoomReference::map("catalogProviders");
    const core::Json member = core::jsonMember(providers, core::toUtf8(plan.provider));
    // "ollama" and "custom" can come back from catalogProvider without any table entry, and each
    // gets its own advice on typing the model by hand.
    if (!member.is_object()) {
        throw core::ApiFailure(plan.provider == u"ollama" ? QStringLiteral("本机模型请填写已下载的模型名称。")
                                                          : QStringLiteral("自定义端点不自动转发密钥；请手动填写完整模型 ID。"));
    }
    // An entry with a reason is a known provider whose list cannot be asked for; it is refused
    // before the key is looked at, so the user is not asked for a key in vain.
    const QString reason = core::jsonText(member, "reason");
    if (!reason.isEmpty())
        throw core::ApiFailure(reason);

    const QUrl endpoint = core::endpointUri(settings.llmUrl);
    // The pattern is tied only to the end of the path: "/v1/chat/completions/" passes, a bare
    // "/v1" does not.
    if (!matchesPattern(patterns::kCatalogChatPath, endpoint.path()))
        throw core::ApiFailure(QStringLiteral("请填写服务商的完整聊天 API 端点。"));

    // Checked before trimming, so a key pasted with a line break is refused while plain blanks
    // around it are removed below. A line break must not reach a header value, where it would end
    // the header.
    if (settings.apiKey.size() > kMaxKeyUnits || holdsControlCharacter(settings.apiKey, 0x1f))
        throw core::ApiFailure(QStringLiteral("API 密钥格式无效。"));
    const QString key = settings.apiKey.trimmed();
    // OpenRouter is the one provider asked without a key; its path is switched further down.
    if (key.isEmpty() && plan.provider != u"openrouter")
        throw core::ApiFailure(QStringLiteral("填写当前服务商的 API 密钥后可更新模型列表。"));

    QString workspace;
    if (plan.provider == u"anthropic") {
        workspace = catalogWorkspaceId(settings);
        // An empty id is allowed and just leaves the workspace header out.
        if (!workspace.isEmpty() && room_context::claudeWorkspaceId(workspace).isEmpty())
            throw core::ApiFailure(QStringLiteral("Anthropic 工作区 ID 格式无效，应以 wrkspc_ 开头。"));
    }
    if (cursor.size() > kMaxRequestCursorUnits || holdsControlCharacter(cursor, 0x1f))
        throw core::ApiFailure(kBadCursor);

    // The list is asked of the host the user chats with, so the key goes nowhere else, except that
    // two DashScope regions are swapped for their workspace host.
    QString host = endpoint.host();
    QString path = core::jsonText(member, "path");
    if (plan.provider == u"aliyun") {
        path = QStringLiteral("/api/v1/models");
        host = aliyunListHost(host, settings);
    } else if (plan.provider == u"openrouter" && key.isEmpty()) {
        path = QStringLiteral("/api/v1/models");
    }

    QueryItems query;
    const core::Json &extra = core::jsonMember(member, "query");
    if (extra.is_object()) {
        // The table's fixed members come first and the paging members follow.
        for (const auto &[name, value] : extra.items())
            query.append({core::fromUtf8(name), core::jsonScalarText(value)});
    }
    addPaging(query, plan.provider, cursor);

    plan.url.setScheme(QStringLiteral("https"));
    plan.url.setHost(host);
    plan.url.setPath(path);
    // The text is already percent-encoded; strict mode takes it as it stands instead of repairing
    // it.
    if (!query.isEmpty())
        plan.url.setQuery(percentEncodedQuery(query), QUrl::StrictMode);

    plan.headers.append({QStringLiteral("Accept"), QStringLiteral("application/json")});
    if (plan.provider == u"anthropic") {
        plan.headers.append({QStringLiteral("x-api-key"), key});
        plan.headers.append({QStringLiteral("anthropic-version"), QStringLiteral("2023-06-01")});
        if (!workspace.isEmpty())
            plan.headers.append({QStringLiteral("anthropic-workspace-id"), workspace});
    } else if (!key.isEmpty()) {
        // The key travels in a header, never in the URL, and in its trimmed form.
        if (plan.provider == u"gemini")
            plan.headers.append({QStringLiteral("x-goog-api-key"), key});
        else
            plan.headers.append({QStringLiteral("Authorization"), QStringLiteral("Bearer ") + key});
    }
    return plan;
}

} // namespace providers
