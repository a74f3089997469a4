#pragma once

#include <QLatin1String>

namespace room_context {

// Hosts of the providers whose requests need their own rules. Compared with the parsed (lower-case)
// host exactly: a proxy in front of one of them is an ordinary OpenAI- or Messages-compatible host.
inline constexpr QLatin1String kAnthropicApiHost("api.anthropic.com");
inline constexpr QLatin1String kOpenAiApiHost("api.openai.com");
inline constexpr QLatin1String kOpenRouterApiHost("openrouter.ai");
inline constexpr QLatin1String kXaiApiHost("api.x.ai");
inline constexpr QLatin1String kMoonshotApiHost("api.moonshot.cn");
// The Anthropic domain, of which the API host is one name.
inline constexpr QLatin1String kAnthropicDomain("anthropic.com");
// MiniMax's mainland domain, whose "/anthropic" path speaks the Messages protocol.
inline constexpr QLatin1String kMiniMaxMainlandDomain("minimaxi.com");
// Xiaomi MiMo: its main API host and its token-plan host.
inline constexpr QLatin1String kMimoApiHost("api.xiaomimimo.com");
inline constexpr QLatin1String kMimoTokenPlanHost("token-plan-cn.xiaomimimo.com");
// DeepSeek's public API: its flash models offer the application extensions (server tools, files).
inline constexpr QLatin1String kDeepseekApiHost("api.deepseek.com");
inline constexpr QLatin1String kMiniMaxMainlandApiHost("api.minimaxi.com");
inline constexpr QLatin1String kDashScopeMainlandHost("dashscope.aliyuncs.com");
inline constexpr QLatin1String kDashScopeInternationalHost("dashscope-intl.aliyuncs.com");
inline constexpr QLatin1String kDashScopeUsHost("dashscope-us.aliyuncs.com");
// Model Studio workspaces have hosts of their own: "<workspace>.<region>." followed by this domain.
inline constexpr QLatin1String kModelStudioWorkspaceDomain("maas.aliyuncs.com");

inline bool isDashScopeHost(const QString &host)
{
    return host == kDashScopeMainlandHost || host == kDashScopeInternationalHost || host == kDashScopeUsHost;
}

} // namespace room_context
