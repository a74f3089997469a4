#include "core/site/room_events.h"

#include "core/failures.h"

namespace core {

QList<RoomServerEvent> RoomEventDecoder::feed(const QByteArray &chunk)
{
    QList<RoomServerEvent> out;
    takeText(m_utf8.decode(chunk), out);
    return out;
}

QList<RoomServerEvent> RoomEventDecoder::finish()
{
    QList<RoomServerEvent> out;
    m_utf8.finish();
    if (!m_line.isEmpty())
        takeLine(std::exchange(m_line, QString()), out);
    return out;
}

void RoomEventDecoder::takeText(const QString &text, QList<RoomServerEvent> &out)
{
    const qsizetype size = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (c != u'\n' && c != u'\r')
            continue;
        // The LF of a CR LF pair, possibly delivered in the next chunk, ends nothing new.
        const bool pairedLineFeed = c == u'\n' && i == start && m_afterCarriageReturn;
        m_line += QStringView(text).mid(start, i - start);
        if (!pairedLineFeed)
            takeLine(std::exchange(m_line, QString()), out);
        m_afterCarriageReturn = c == u'\r';
        start = i + 1;
    }
    if (start < size) {
        m_line += QStringView(text).mid(start);
        m_afterCarriageReturn = false;
    }
}

void RoomEventDecoder::takeLine(const QString &line, QList<RoomServerEvent> &out)
{
    if (line.isEmpty()) {
        dispatch(out);
        m_name = QStringLiteral("message");
        m_data.clear();
        m_dataChars = 0;
        return;
    }
    if (line.startsWith(u':'))
        return;
    const qsizetype colon = line.indexOf(u':');
    const QString field = colon < 0 ? line : line.left(colon);
    QString value = colon < 0 ? QString() : line.mid(colon + 1);
    if (value.startsWith(u' '))
        value.remove(0, 1);
    if (field == u"event") {
        m_name = value;
    } else if (field == u"data") {
        m_dataChars += value.size();
        if (m_dataChars > kMaxDataChars)
            throw FormatError(QStringLiteral("事件内容过大"));
        m_data.append(value);
    }
}

void RoomEventDecoder::dispatch(QList<RoomServerEvent> &out)
{
    if (m_data.isEmpty())
        return;
    Json data = Json::parse(toUtf8(m_data.join(u'\n')), nullptr, false);
    if (data.is_object())
        out.append(RoomServerEvent{m_name, std::move(data)});
}

QCoro::AsyncGenerator<RoomServerEvent> decodeRoomEvents(QCoro::AsyncGenerator<QByteArray> body)
{
    RoomEventDecoder decoder;
    QCORO_FOREACH(const QByteArray &chunk, body) {
        for (RoomServerEvent &event : decoder.feed(chunk))
            co_yield std::move(event);
    }
    for (RoomServerEvent &event : decoder.finish())
        co_yield std::move(event);
}

} // namespace core
