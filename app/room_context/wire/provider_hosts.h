#pragma once

#include <QLatin1String>

namespace room_context {

// Hosts of the providers whose requests need their own rules. Compared with the parsed (lower-case)
// host exactly: a proxy in front of one of them is an ordinary OpenAI- or Messages-compatible host.
inline constexpr QLatin1String kAnthropicApiHost("api.anthropic.com");
inline constexpr QLatin1String kOpenAiApiHost("api.openai.com");
inline constexpr QLatin1String kOpenRouterApiHost("openrouter.ai");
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
