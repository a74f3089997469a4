#include "loopback_routing.h"

#include <QNetworkRequest>
#include <QUrl>

namespace test_support {

LoopbackRouting::LoopbackRouting(QHash<QString, quint16> hosts, QObject *parent)
    : QNetworkAccessManager(parent)
    , m_hosts(std::move(hosts))
{
    core::configureNetworkManager(this);
}

core::NetworkManagerFactory LoopbackRouting::factory(QHash<QString, quint16> hosts)
{
    // The lambda keeps its own copy of the map, so it can be called after the caller's is gone.
    return [hosts](QObject *parent) -> QNetworkAccessManager * { return new LoopbackRouting(hosts, parent); };
}

QNetworkReply *LoopbackRouting::createRequest(Operation operation, const QNetworkRequest &request,
                                              QIODevice *outgoingData)
{
    const QUrl url = request.url();
    // QUrl gives host names in lower case, so the keys must be lower case too.
    const auto port = m_hosts.constFind(url.host());
    if (url.scheme() != u"https" || port == m_hosts.cend())
        return QNetworkAccessManager::createRequest(operation, request, outgoingData);
    QUrl routed = url;
    routed.setScheme(QStringLiteral("http"));
    routed.setHost(QStringLiteral("127.0.0.1"));
    routed.setPort(*port);
    QNetworkRequest local = request;
    local.setUrl(routed);
    return QNetworkAccessManager::createRequest(operation, local, outgoingData);
}

} // namespace test_support
