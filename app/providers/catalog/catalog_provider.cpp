/*
 * Decides from a chat address which provider's model list applies, and picks the workspace id that
 * goes with it. The address is parsed strictly and its host is compared with the Model Studio
 * workspace form first, then with the hosts of the reference table. Whatever fits neither is
 * "custom", for which catalogPlan sends no request.
 */
#include "providers/catalog/catalog_provider.h"

#include "core/endpoints.h"
#include "core/js_regex.h"
#include "core/json.h"
#include "providers/catalog/catalog_patterns.h"
#include "room_context/reference/room_reference.h"
#include "room_context/wire/provider_hosts.h"

#include <QStringList>
#include <QUrl>

namespace providers {
namespace {

constexpr int kOllamaPort = 11434;

const QStringList &workspaceRegions()
{
    static const QStringList regions{QStringLiteral("cn-beijing"),     QStringLiteral("us-east-1"),
                                     QStringLiteral("ap-southeast-1"), QStringLiteral("ap-northeast-1"),
                                     QStringLiteral("eu-central-1"),   QStringLiteral("cn-hongkong")};
    return regions;
}

} // namespace

bool isModelStudioWorkspaceHost(const QString &host)
{
    static const core::JsRegExp label(QString::fromLatin1(patterns::kCatalogWorkspaceLabel));
    // The leading dot makes the domain match on a label boundary, so a longer name that merely
    // ends in the same letters fails.
    const QString suffix = u'.' + room_context::kModelStudioWorkspaceDomain;
    if (!host.endsWith(suffix))
        return false;
    const QStringList labels = host.chopped(suffix.size()).split(u'.');
    // "ws1.cn-beijing" remains as two labels and passes; "a.b.cn-beijing" has three and fails.
    return labels.size() == 2 && label.test(labels[0]) && workspaceRegions().contains(labels[1]);
}

QString catalogProvider(const QString &chatEndpoint)
{
    const QUrl url(chatEndpoint.trimmed(), QUrl::StrictMode);
    if (!url.isValid())
        return QStringLiteral("custom");
    const QString host = url.host();
    // Tested before the https rule below, since a local server is usually reached over plain http.
    // The port must be written out, as port() gives -1 otherwise.
    if (core::isLoopbackHost(host) && url.port() == kOllamaPort)
        return QStringLiteral("ollama");
    // port(443) answers 443 when none is written, so ":443" and no port both pass and ":8443" is
    // custom.
    if (url.scheme() != u"https" || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()
        || url.port(443) != 443 || host.isEmpty())
        return QStringLiteral("custom");
    if (isModelStudioWorkspaceHost(host))
        return QStringLiteral("aliyun");
    const core::Json providers = room_context::RoomReference::map("catalogProviders");
    for (const auto &[key, member] : providers.items()) {
        const core::Json &hosts = core::jsonMember(member, "hosts");
        if (!hosts.is_array())
            continue;
        for (const core::Json &listed : hosts) {
            // QUrl gives the host in lower case, so the table's hosts must be lower case to match.
            if (listed.is_string() && core::fromUtf8(listed.get<std::string>()) == host)
                return core::fromUtf8(key);
        }
    }
    return QStringLiteral("custom");
}

QString catalogWorkspaceId(const core::RoomSettings &settings)
{
    if (catalogProvider(settings.llmUrl) == u"anthropic")
        return settings.option("anthropicWorkspaceId").trimmed();
    return settings.option("aliyunWorkspaceId");
}

} // namespace providers
