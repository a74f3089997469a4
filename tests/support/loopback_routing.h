#pragma once

#include "core/http_exchange.h"

#include <QHash>
#include <QNetworkAccessManager>
#include <QString>

namespace test_support {

// A network manager with the application's rules whose requests to the named https hosts go to a
// loopback server over plain http instead, so tests reach hosts the application accepts only over
// https without loosening that rule. Every other request goes where it is addressed.
class LoopbackRouting : public QNetworkAccessManager
{
public:
    // host -> port of a loopback server on 127.0.0.1
    explicit LoopbackRouting(QHash<QString, quint16> hosts, QObject *parent = nullptr);

    // A factory of such managers for clients that make their own.
    static core::NetworkManagerFactory factory(QHash<QString, quint16> hosts);

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request, QIODevice *outgoingData) override;

private:
    QHash<QString, quint16> m_hosts;
};

} // namespace test_support
