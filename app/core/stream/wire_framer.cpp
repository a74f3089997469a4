#include "core/stream/wire_framer.h"

#include "core/failures.h"
#include "core/text_measure.h"
#include "core/stream/event_stream_field.h"
#include "core/stream/model_bound.h"

#include <algorithm>
#include <cstring>

namespace core {
namespace {

const QString kMessage = QStringLiteral("message");

[[noreturn]] void malformed()
{
    throw core::FormatError(QStringLiteral("模型数据流不是有效的 UTF-8"));
}

// The number of leading bytes that form complete characters. A character cut off at the end is
// left out; malformed is set when a malformed sequence follows the prefix.
qsizetype completeUtf8(QByteArrayView bytes, bool *malformedAfter)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    const qsizetype size = bytes.size();
    *malformedAfter = false;
    qsizetype i = 0;
    while (i < size) {
        // Plain ASCII eight bytes at a time.
        while (i + 8 <= size) {
            quint64 word;
            std::memcpy(&word, p + i, 8);
            if (word & 0x8080808080808080ULL)
                break;
            i += 8;
        }
        if (i >= size)
            break;
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        const int length = core::utf8SequenceLength(p + i, size - i);
        if (length <= 0) {
            *malformedAfter = length < 0;
            return i;
        }
        i += length;
    }
    return size;
}

bool isAsciiSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Trims white space as the rest of the application does (Unicode White_Space and the BOM).
QByteArray trimmedLine(QByteArrayView line)
{
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && isAsciiSpace(line[begin]))
        ++begin;
    while (end > begin && isAsciiSpace(line[end - 1]))
        --end;
    const QByteArrayView inner = line.sliced(begin, end - begin);
    if (inner.isEmpty() || (uchar(inner.front()) < 0x80 && uchar(inner.back()) < 0x80))
        return inner.toByteArray();
    return core::trimmedWhiteSpace(QString::fromUtf8(inner)).toUtf8();
}

} // namespace

WireFramer::WireFramer(FrameOptions options) : m_options(options), m_event(kMessage), m_lastEventName(kMessage) {}

void WireFramer::push(QByteArrayView chunk, QList<WireFrame> &frames)
{
    m_wireTotal += chunk.size();
    if (m_wireTotal > m_options.wireBytes)
        throw core::ApiFailure(QStringLiteral("模型传输超过安全上限"));
    for (qsizetype offset = 0; offset < chunk.size(); offset += kPieceBytes)
        decodePiece(chunk.sliced(offset, qMin(kPieceBytes, chunk.size() - offset)), frames);
}

void WireFramer::finish(QList<WireFrame> &frames)
{
    if (!m_pending.isEmpty())
        malformed();
    if (m_options.ndjson) {
        const QByteArray line = trimmedLine(m_line);
        if (!line.isEmpty())
            frames.append(WireFrame{kMessage, line});
    }
    m_line.clear();
}

void WireFramer::decodePiece(QByteArrayView piece, QList<WireFrame> &frames)
{
    if (!m_pending.isEmpty()) {
        // Complete the character the previous piece ended inside.
        qsizetype taken = 0;
        int length = 0;
        while (taken < piece.size()) {
            m_pending.append(piece[taken++]);
            length = core::utf8SequenceLength(reinterpret_cast<const uchar *>(m_pending.constData()), m_pending.size());
            if (length != 0)
                break;
        }
        if (length < 0)
            malformed();
        if (length == 0)
            return;
        const QByteArray character = std::exchange(m_pending, {});
        scanText(character, frames);
        piece = piece.sliced(taken);
    }
    bool malformedAfter = false;
    const qsizetype complete = completeUtf8(piece, &malformedAfter);
    // Lines before a malformed sequence are still framed, wherever the chunks happen to split.
    scanText(piece.first(complete), frames);
    if (malformedAfter)
        malformed();
    m_pending = piece.sliced(complete).toByteArray();
}

void WireFramer::count(qint64 bytes)
{
    m_frameCount += bytes;
    if (m_frameCount > m_options.eventBytes)
        throw core::ApiFailure(kModelContentTooLarge);
}

void WireFramer::scanText(QByteArrayView text, QList<WireFrame> &frames)
{
    const char *data = text.data();
    const qsizetype size = text.size();
    qsizetype start = 0;
    if (m_lastWasCr && size > 0 && data[0] == '\n') {
        start = 1;
        m_lastWasCr = false;
    }
    // The next line feed and carriage return at or after i (size for none), each looked for
    // again only once i has passed it.
    qsizetype nextLineFeed = -1;
    qsizetype nextReturn = -1;
    const auto next = [&](char c, qsizetype from) {
        const void *found = std::memchr(data + from, c, size_t(size - from));
        return found ? qsizetype(static_cast<const char *>(found) - data) : size;
    };
    qsizetype i = start;
    while (i < size) {
        if (nextLineFeed < i)
            nextLineFeed = next('\n', i);
        if (nextReturn < i)
            nextReturn = next('\r', i);
        i = std::min(nextLineFeed, nextReturn);
        if (i == size)
            break;
        const char c = data[i];
        const QByteArrayView part(data + start, i - start);
        // The end of an empty line is not part of any frame: it only closes one.
        if (!m_line.isEmpty() || !part.isEmpty()) {
            count(1);
            count(part.size());
        }
        m_lastWasCr = c == '\r';
        if (m_line.isEmpty()) {
            handleLine(part, frames);
        } else {
            m_line.append(part);
            const QByteArray line = std::exchange(m_line, {});
            handleLine(line, frames);
        }
        ++i;
        if (m_lastWasCr && i < size && data[i] == '\n') {
            ++i;
            m_lastWasCr = false;
        }
        start = i;
    }
    if (start < size) {
        m_lastWasCr = false;
        m_line.append(data + start, size - start);
        count(size - start);
    }
}

void WireFramer::handleLine(QByteArrayView line, QList<WireFrame> &frames)
{
    if (m_options.ndjson) {
        const QByteArray trimmed = trimmedLine(line);
        if (!trimmed.isEmpty())
            frames.append(WireFrame{kMessage, trimmed});
        m_frameCount = 0;
        return;
    }
    if (line.isEmpty()) {
        if (m_hasData)
            frames.append(WireFrame{m_event, std::exchange(m_data, {})});
        m_data.clear();
        m_hasData = false;
        m_frameCount = 0;
        m_event = kMessage;
        return;
    }
    const auto [field, value] = core::eventStreamField(line);
    if (field == "data") {
        if (m_hasData)
            m_data.append('\n');
        m_data.append(value);
        m_hasData = true;
    } else if (field == "event") {
        // Streams give most events the same few names: a name is converted when it changes.
        if (value != m_lastEventBytes) {
            m_lastEventBytes = value.toByteArray();
            m_lastEventName = value.isEmpty() ? kMessage : QString::fromUtf8(value);
        }
        m_event = m_lastEventName;
    }
}

} // namespace core
