/*
 * Decodes a server-sent event stream, chunk by chunk, into named JSON events. Bytes pass through
 * the UTF-8 decoder, are cut into lines, collected field by field, and become an event at the
 * blank line that ends it. Partial lines and event data stay in members between calls, so a
 * decoder serves one stream, with finish() called last.
 */
#include "core/site/room_events.h"

#include "core/failures.h"
#include "core/stream/event_stream_field.h"

namespace core {

namespace {

const QString kMessageEventName = QStringLiteral("message");

// The UTF-16 length of valid UTF-8: one unit per character, two for those beyond U+FFFF.
qsizetype utf16Length(QByteArrayView utf8)
{
    qsizetype units = 0;
    for (const char c : utf8) {
        const auto byte = uchar(c);
        // Every byte but a continuation byte starts a character and counts one; a lead byte from
        // 0xF0 up adds the second unit. The 2 bytes of "é" give 1, the 4 bytes of an emoji give 2.
        units += (byte & 0xC0) != 0x80;
        units += byte >= 0xF0;
    }
    return units;
}

} // namespace

QList<RoomServerEvent> RoomEventDecoder::feed(const QByteArray &chunk)
{
    QList<RoomServerEvent> out;
    const QByteArray checked = m_utf8.decode(chunk);
    QByteArrayView bytes = checked;
    // One byte-order mark at the start of the stream is not part of it.
    if (!m_started && !bytes.isEmpty()) {
        // Set only once decoded bytes arrive, so an empty first chunk does not use up the check.
        m_started = true;
        if (bytes.startsWith("\xEF\xBB\xBF"))
            bytes = bytes.sliced(3);
    }
    takeBytes(bytes, out);
    return out;
}

QList<RoomServerEvent> RoomEventDecoder::finish()
{
    QList<RoomServerEvent> out;
    m_utf8.finish();
    // This line is not blank, so it dispatches nothing, but its data still counts towards the size
    // limit.
    if (!m_line.isEmpty())
        takeLine(std::exchange(m_line, QByteArray()), out);
    return out;
}

void RoomEventDecoder::takeBytes(QByteArrayView bytes, QList<RoomServerEvent> &out)
{
    const qsizetype size = bytes.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char c = bytes[i];
        if (c != '\n' && c != '\r')
            continue;
        // The LF of a CR LF pair, possibly delivered in the next chunk, ends nothing new.
        const bool pairedLineFeed = c == '\n' && i == start && m_afterCarriageReturn;
        // For "a\r" and then "\nb", the LF is skipped and "b" starts a new line. The flag outlives
        // ordinary bytes within a chunk, hence the i == start test: in "\rx\n" the LF does end
        // "x".
        if (!pairedLineFeed) {
            if (m_line.isEmpty()) {
                takeLine(bytes.sliced(start, i - start), out);
            } else {
                m_line += bytes.sliced(start, i - start);
                // The exchange empties m_line, while the old buffer lives until takeLine returns
                // and keeps the view valid.
                takeLine(std::exchange(m_line, QByteArray()), out);
            }
        }
        m_afterCarriageReturn = c == '\r';
        start = i + 1;
    }
    if (start < size) {
        m_line += bytes.sliced(start);
        // Otherwise "\rx" followed by a chunk starting with "\n" would have that LF skipped as
        // half of a pair, leaving "x" unfinished.
        m_afterCarriageReturn = false;
    }
}

void RoomEventDecoder::takeLine(QByteArrayView line, QList<RoomServerEvent> &out)
{
    if (line.isEmpty()) {
        dispatch(out);
        // Reset even when nothing was dispatched, so a name without data does not pass to the next
        // event.
        m_name = kMessageEventName;
        // Keeps the buffer for the next event.
        m_data.resize(0);
        m_hasData = false;
        m_dataChars = 0;
        return;
    }
    if (line.startsWith(':'))
        return;
    const auto [field, value] = eventStreamField(line);
    if (field == "event") {
        m_name = QString::fromUtf8(value);
    } else if (field == "data") {
        // Adds up over all data lines of the event, without the line feeds that join them. Exactly
        // 524,288 units pass; one more throws before the value is stored.
        m_dataChars += utf16Length(value);
        if (m_dataChars > kMaxDataChars)
            throw FormatError(QStringLiteral("事件内容过大"));
        if (m_hasData)
            m_data += '\n';
        m_data += value;
        m_hasData = true;
    }
}

void RoomEventDecoder::dispatch(QList<RoomServerEvent> &out)
{
    if (!m_hasData)
        return;
    // Text that is no JSON, or JSON that is no object, drops this event alone; the stream goes on.
    Json data = parseJsonOrDiscarded(m_data);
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
