#include "failure_text.h"
#include "js_pattern_table.h"
#include "printers.h"
#include "providers/catalog/catalog_patterns.h"
#include "providers/catalog/catalog_plan.h"
#include "providers/catalog/catalog_provider.h"

#include <gtest/gtest.h>

using providers::catalogPlan;
using providers::catalogProvider;
using test_support::failureText;
using test_support::kNoFailure;

namespace {

core::RoomSettings settingsFor(const QString &endpoint, const QString &key, core::Json options = core::Json::object())
{
    core::RoomSettings settings;
    settings.llmUrl = endpoint;
    settings.apiKey = key;
    settings.setOptions(std::move(options));
    return settings;
}

QString headersText(const room_context::HeaderList &headers)
{
    QStringList lines;
    for (const auto &[name, value] : headers)
        lines.append(name + u'=' + value);
    return lines.join(u'|');
}

} // namespace

TEST(CatalogProvider, RecognisesOnlyTheTablesHostsOverPlainHttps)
{
    const struct
    {
        const char *endpoint;
        const char *provider;
    } cases[] = {
        {"http://localhost:11434/v1/chat/completions", "ollama"},
        {"https://127.0.0.1:11434/api/chat", "ollama"},
        {"http://[::1]:11434/api/chat", "ollama"},
        {"http://localhost:8080/v1/chat/completions", "custom"},
        {"https://api.openai.com/v1/chat/completions", "openai"},
        {"  https://api.deepseek.com/chat/completions  ", "deepseek"},
        {"https://API.Anthropic.com/v1/messages", "anthropic"},
        {"https://api.openai.com:443/v1/chat/completions", "openai"},
        {"https://api.openai.com:8443/v1/chat/completions", "custom"},
        {"http://api.openai.com/v1/chat/completions", "custom"},
        {"https://api.openai.com/v1/chat/completions?api-version=1", "custom"},
        {"https://api.openai.com/v1/chat/completions?", "custom"},
        {"https://user:secret@api.openai.com/v1/chat/completions", "custom"},
        {"https://api.openai.com/v1/chat/completions#top", "custom"},
        {"https://gateway.example/v1/chat/completions", "custom"},
        {"https://api.openai.com.gateway.example/v1/chat/completions", "custom"},
        {"https://open.bigmodel.cn/api/paas/v4/chat/completions", "zhipu"},
        {"https://cn-hongkong.dashscope.aliyuncs.com/compatible-mode/v1/chat/completions", "aliyun"},
        {"https://ws-7.cn-beijing.maas.aliyuncs.com/compatible-mode/v1/chat/completions", "aliyun"},
        {"https://ws7.eu-central-1.maas.aliyuncs.com/v1/chat/completions", "aliyun"},
        {"https://ws-7.mars-1.maas.aliyuncs.com/v1/chat/completions", "custom"},
        {"https://-ws.cn-beijing.maas.aliyuncs.com/v1/chat/completions", "custom"},
        {"https://a.b.cn-beijing.maas.aliyuncs.com/v1/chat/completions", "custom"},
        {"https://WS-7.cn-beijing.maas.aliyuncs.com/v1/chat/completions", "aliyun"},
        {"not a url at all ::", "custom"},
        {"", "custom"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.endpoint);
        EXPECT_EQ(catalogProvider(QString::fromUtf8(c.endpoint)), QString::fromUtf8(c.provider));
    }
}

TEST(CatalogProvider, WorkspaceIdFollowsTheProvider)
{
    const core::Json options{{"anthropicWorkspaceId", "  wrkspc_a1  "}, {"aliyunWorkspaceId", " ws-1 "}};
    EXPECT_EQ(providers::catalogWorkspaceId(settingsFor(QStringLiteral("https://api.anthropic.com/v1/messages"), {}, options)),
              QStringLiteral("wrkspc_a1"));
    EXPECT_EQ(providers::catalogWorkspaceId(settingsFor(QStringLiteral("https://dashscope.aliyuncs.com/v1/chat/completions"), {}, options)),
              QStringLiteral(" ws-1 "));
}

TEST(CatalogPlan, RequestsPerProvider)
{
    const struct
    {
        const char *endpoint;
        const char *key;
        core::Json options;
        const char *cursor;
        const char *url;
        const char *headers;
    } cases[] = {
        {"https://api.openai.com/v1/chat/completions", " sk-1 ", {}, "", "https://api.openai.com/v1/models",
         "Accept=application/json|Authorization=Bearer sk-1"},
        {"https://api.openai.com/v1/responses/", "sk-1", {}, "", "https://api.openai.com/v1/models",
         "Accept=application/json|Authorization=Bearer sk-1"},
        {"https://api.anthropic.com/v1/messages", "ak", {{"anthropicWorkspaceId", " wrkspc_team-1 "}}, "",
         "https://api.anthropic.com/v1/models?limit=1000",
         "Accept=application/json|x-api-key=ak|anthropic-version=2023-06-01|anthropic-workspace-id=wrkspc_team-1"},
        {"https://api.anthropic.com/v1/messages", "ak", {}, "claude-3.5_x-1",
         "https://api.anthropic.com/v1/models?limit=1000&after_id=claude-3.5_x-1",
         "Accept=application/json|x-api-key=ak|anthropic-version=2023-06-01"},
        {"https://openrouter.ai/api/v1/chat/completions", "", {}, "", "https://openrouter.ai/api/v1/models?offset=0&limit=500",
         "Accept=application/json"},
        {"https://openrouter.ai/api/v1/chat/completions", "or-k", {}, "500",
         "https://openrouter.ai/api/v1/models/user?offset=500&limit=500", "Accept=application/json|Authorization=Bearer or-k"},
        {"https://generativelanguage.googleapis.com/v1beta/openai/chat/completions", "gk", {}, "",
         "https://generativelanguage.googleapis.com/v1beta/models?pageSize=1000", "Accept=application/json|x-goog-api-key=gk"},
        {"https://generativelanguage.googleapis.com/v1beta/openai/chat/completions", "gk", {}, "a+b/c=&d",
         "https://generativelanguage.googleapis.com/v1beta/models?pageSize=1000&pageToken=a%2Bb%2Fc%3D%26d",
         "Accept=application/json|x-goog-api-key=gk"},
        {"https://api.siliconflow.cn/v1/chat/completions", "k", {}, "", "https://api.siliconflow.cn/v1/models?sub_type=chat",
         "Accept=application/json|Authorization=Bearer k"},
        {"https://dashscope.aliyuncs.com/compatible-mode/v1/chat/completions", "k", {{"aliyunWorkspaceId", "ws-9"}}, "",
         "https://ws-9.cn-beijing.maas.aliyuncs.com/api/v1/models?page_no=1&page_size=100&capabilities=TG",
         "Accept=application/json|Authorization=Bearer k"},
        {"https://dashscope-us.aliyuncs.com/compatible-mode/v1/chat/completions", "k", {{"aliyunWorkspaceId", "ws-9"}}, "3",
         "https://ws-9.us-east-1.maas.aliyuncs.com/api/v1/models?page_no=3&page_size=100&capabilities=TG",
         "Accept=application/json|Authorization=Bearer k"},
        {"https://dashscope-intl.aliyuncs.com/compatible-mode/v1/chat/completions", "k", {}, "",
         "https://dashscope-intl.aliyuncs.com/api/v1/models?page_no=1&page_size=100&capabilities=TG",
         "Accept=application/json|Authorization=Bearer k"},
        {"https://cn-hongkong.dashscope.aliyuncs.com/compatible-mode/v1/chat/completions", "k", {}, "",
         "https://cn-hongkong.dashscope.aliyuncs.com/api/v1/models?page_no=1&page_size=100&capabilities=TG",
         "Accept=application/json|Authorization=Bearer k"},
        {"https://ws-2.ap-southeast-1.maas.aliyuncs.com/compatible-mode/v1/chat/completions", "k", {}, "",
         "https://ws-2.ap-southeast-1.maas.aliyuncs.com/api/v1/models?page_no=1&page_size=100&capabilities=TG",
         "Accept=application/json|Authorization=Bearer k"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.endpoint) + " cursor " + c.cursor);
        const providers::CatalogPlan plan = catalogPlan(
            settingsFor(QString::fromUtf8(c.endpoint), QString::fromUtf8(c.key), c.options.is_null() ? core::Json::object() : c.options),
            QString::fromUtf8(c.cursor));
        EXPECT_EQ(plan.url.toString(QUrl::FullyEncoded), QString::fromUtf8(c.url));
        EXPECT_EQ(headersText(plan.headers), QString::fromUtf8(c.headers));
        EXPECT_EQ(plan.provider, catalogProvider(QString::fromUtf8(c.endpoint)));
    }
}

TEST(CatalogPlan, RefusesEveryUnusableSetting)
{
    const QString longKey(2049, u'k');
    const QString longCursor(1025, u'c');
    const struct
    {
        QString endpoint;
        QString key;
        core::Json options;
        QString cursor;
        const char *failure;
    } cases[] = {
        {"http://localhost:11434/v1/chat/completions", "k", {}, {}, "ApiFailure: 本机模型请填写已下载的模型名称。"},
        {"https://gateway.example/v1/chat/completions", "k", {}, {},
         "ApiFailure: 自定义端点不自动转发密钥；请手动填写完整模型 ID。"},
        {"https://api.openai.com:8443/v1/chat/completions", "k", {}, {},
         "ApiFailure: 自定义端点不自动转发密钥；请手动填写完整模型 ID。"},
        {"https://open.bigmodel.cn/api/paas/v4/chat/completions", "k", {}, {},
         "ApiFailure: 智谱暂未提供已核验的模型列表接口；预设仅作示例，请以控制台模型 ID 为准。"},
        {"https://ark.cn-beijing.volces.com/api/v3/chat/completions", "k", {}, {},
         "ApiFailure: 火山方舟的接入点列表需要独立管理权限；请填写控制台的接入点 ID，本页不会索取管理密钥。"},
        {"https://api.minimax.io/v1/chat/completions", "k", {}, {},
         "ApiFailure: MiniMax 暂未提供已核验的模型列表接口；预设仅作示例，支持手动填写模型 ID。"},
        {"https://token-plan-cn.xiaomimimo.com/v1/chat/completions", "k", {}, {},
         "ApiFailure: MiMo 暂未提供已核验的模型列表接口；请按标准模式或 Token Plan 的控制台填写模型 ID。"},
        {"https://api.perplexity.ai/chat/completions", "k", {}, {},
         "ApiFailure: Perplexity 暂未提供已核验的模型列表接口；预设仅作示例，支持手动填写模型 ID。"},
        {"https://api.openai.com/v1", "k", {}, {}, "ApiFailure: 请填写服务商的完整聊天 API 端点。"},
        {"https://api.openai.com/v1/models", "k", {}, {}, "ApiFailure: 请填写服务商的完整聊天 API 端点。"},
        {"https://api.openai.com/v1/chat/completions", "sk\n1", {}, {}, "ApiFailure: API 密钥格式无效。"},
        {"https://api.openai.com/v1/chat/completions", "sk\x7f", {}, {}, "ApiFailure: API 密钥格式无效。"},
        {"https://api.openai.com/v1/chat/completions", longKey, {}, {}, "ApiFailure: API 密钥格式无效。"},
        {"https://api.openai.com/v1/chat/completions", "  ", {}, {},
         "ApiFailure: 填写当前服务商的 API 密钥后可更新模型列表。"},
        {"https://api.anthropic.com/v1/messages", "k", {{"anthropicWorkspaceId", "ws_1"}}, {},
         "ApiFailure: Anthropic 工作区 ID 格式无效，应以 wrkspc_ 开头。"},
        {"https://api.anthropic.com/v1/messages", "k", {{"anthropicWorkspaceId", "wrkspc_a b"}}, {},
         "ApiFailure: Anthropic 工作区 ID 格式无效，应以 wrkspc_ 开头。"},
        {"https://generativelanguage.googleapis.com/v1beta/openai/chat/completions", "k", {}, longCursor,
         "ApiFailure: 模型列表分页游标无效。"},
        {"https://generativelanguage.googleapis.com/v1beta/openai/chat/completions", "k", {}, "a\tb",
         "ApiFailure: 模型列表分页游标无效。"},
        {"https://dashscope.aliyuncs.com/compatible-mode/v1/chat/completions", "k", {}, {},
         "ApiFailure: 此地域的百炼模型列表需要工作空间 ID，可在高级设置填写。"},
        {"https://dashscope.aliyuncs.com/compatible-mode/v1/chat/completions", "k", {{"aliyunWorkspaceId", "-ws"}}, {},
         "ApiFailure: 此地域的百炼模型列表需要工作空间 ID，可在高级设置填写。"},
        {"https://dashscope-us.aliyuncs.com/compatible-mode/v1/chat/completions", "k", {{"aliyunWorkspaceId", "WS"}}, {},
         "ApiFailure: 此地域的百炼模型列表需要工作空间 ID，可在高级设置填写。"},
        {"https://dashscope-intl.aliyuncs.com/compatible-mode/v1/chat/completions", "k", {}, "0",
         "ApiFailure: 模型列表分页游标无效。"},
        {"https://dashscope-intl.aliyuncs.com/compatible-mode/v1/chat/completions", "k", {}, "1000",
         "ApiFailure: 模型列表分页游标无效。"},
        {"https://openrouter.ai/api/v1/chat/completions", "", {}, "123456", "ApiFailure: 模型列表分页游标无效。"},
        {"https://api.anthropic.com/v1/messages", "k", {}, "a/b", "ApiFailure: 模型列表分页游标无效。"},
        {"https://api.deepseek.com/chat/completions", "k", {}, "2", "ApiFailure: 此服务商不支持该分页游标。"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((c.endpoint + QStringLiteral(" key ") + c.key.left(8) + QStringLiteral(" cursor ") + c.cursor.left(8)).toStdString());
        const core::RoomSettings settings = settingsFor(c.endpoint, c.key, c.options.is_null() ? core::Json::object() : c.options);
        EXPECT_EQ(failureText([&] { catalogPlan(settings, c.cursor); }), QString::fromUtf8(c.failure));
    }
}

TEST(CatalogPlan, Patterns)
{
    namespace p = providers::patterns;
    const test_support::JsPatternCase cases[] = {
        {p::kCatalogChatPath, "", "/v1/chat/completions", true},
        {p::kCatalogChatPath, "", "/v1/messages/", true},
        {p::kCatalogChatPath, "", "/v1/responses//", false},
        {p::kCatalogChatPath, "", "/v1/chat/completions/extra", false},
        {p::kCatalogWorkspaceLabel, "", "ws-1", true},
        {p::kCatalogWorkspaceLabel, "", "-ws", false},
        {p::kCatalogWorkspaceLabel, "", "ws_1", false},
        {p::kCatalogWorkspaceLabel, "", "a1234567890123456789012345678901234567890123456789012345678901234", false},
        {p::kCatalogAliyunCursor, "", "999", true},
        {p::kCatalogAliyunCursor, "", "07", false},
        {p::kCatalogOpenRouterCursor, "", "00000", true},
        {p::kCatalogOpenRouterCursor, "", "-5", false},
        {p::kCatalogAnthropicCursor, "", "msg_01.a-b", true},
        {p::kCatalogAnthropicCursor, "", "msg 01", false},
        {p::kCatalogNonChatModel, "i", "text-embedding-3-small", true},
        {p::kCatalogNonChatModel, "i", "tts-1", true},
        {p::kCatalogNonChatModel, "i", "gpt-4o-mini-tts", true},
        {p::kCatalogNonChatModel, "i", "openai/tts/v2", true},
        {p::kCatalogNonChatModel, "i", "llama-guard-3", true},
        {p::kCatalogNonChatModel, "i", "Meta/Guard", true},
        {p::kCatalogNonChatModel, "i", "guardian-7b", false},
        {p::kCatalogNonChatModel, "i", "Whisper-large", true},
        {p::kCatalogNonChatModel, "i", "cohere-embed-v3", true},
        {p::kCatalogNonChatModel, "i", "embedded-chat", false},
        {p::kCatalogNonChatModel, "i", "embed-english", true},
        {p::kCatalogNonChatModel, "i", "gpt-4o", false},
        {p::kCatalogNonChatModel, "i", "attstation", false},
    };
    test_support::expectJsPatternTable(cases);
}
