#pragma once

#include "core/async.h"
#include "core/site/room_events.h"

#include <QCoro/QCoroAsyncGenerator>
#include <QString>

#include <memory>

namespace core {

class SiteClient;

// The site's two live event streams: the room's change notices and a chatroom channel. They
// send the session cookie only and end quietly when the session is replaced or the client
// disposed.
class SiteEventStreams
{
public:
    explicit SiteEventStreams(SiteClient &client) : m_client(client) {}

    QCoro::AsyncGenerator<RoomServerEvent> roomEvents(QString siteUrl, std::shared_ptr<Gate> stop = {});
    // Once opened, stop ends the stream quietly.
    QCoro::AsyncGenerator<RoomServerEvent> channelEvents(QString siteUrl, QString channel, std::shared_ptr<Gate> stop);

private:
    QCoro::AsyncGenerator<RoomServerEvent> events(QString siteUrl, QString path, std::shared_ptr<Gate> stop);

    SiteClient &m_client;
};

} // namespace core
