#pragma once

#include "core/json.h"
#include "core/utf8_stream_decoder.h"

#include <QByteArray>
#include <QCoro/QCoroAsyncGenerator>
#include <QList>
#include <QString>

namespace core {

// One server-sent event of the site: its name ("message" unless an "event" line named it) and
// its data, which is always a JSON object.
struct RoomServerEvent
{
    QString name;
    Json data;

    bool operator==(const RoomServerEvent &) const = default;
};

// Incremental decoder of a server-sent event stream. Chunks may split lines, CR LF pairs and
// UTF-8 sequences anywhere. Throws FormatError for malformed UTF-8 and for an event with more
// than 524,288 data characters ("事件内容过大").
class RoomEventDecoder
{
public:
    static constexpr qsizetype kMaxDataChars = 512 * 1024;

    QList<RoomServerEvent> feed(const QByteArray &chunk);
    // The body ended: a last line without a break is still read; an unfinished event is dropped.
    QList<RoomServerEvent> finish();

private:
    void takeBytes(QByteArrayView bytes, QList<RoomServerEvent> &out);
    void takeLine(QByteArrayView line, QList<RoomServerEvent> &out);
    void dispatch(QList<RoomServerEvent> &out);

    Utf8StreamDecoder m_utf8{QStringLiteral("事件流不是有效的 UTF-8")};
    bool m_started = false;
    QByteArray m_line;
    bool m_afterCarriageReturn = false;
    QString m_name = QStringLiteral("message");
    // The data lines joined with line feeds, in UTF-8.
    QByteArray m_data;
    bool m_hasData = false;
    qsizetype m_dataChars = 0;
};

// Turns a body of byte chunks into events, lazily; a failure of the body ends the events with it.
QCoro::AsyncGenerator<RoomServerEvent> decodeRoomEvents(QCoro::AsyncGenerator<QByteArray> body);

} // namespace core
