#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

namespace core {

// One record of a streamed provider body: a server-sent event with data, or one NDJSON line.
struct WireFrame
{
    // The event name; "message" when the event named none, and always for NDJSON.
    QString event;
    // The data lines joined with "\n" (server-sent events) or the trimmed line (NDJSON); UTF-8.
    QByteArray data;

    QString text() const { return QString::fromUtf8(data); }
    bool operator==(const WireFrame &) const = default;
};

struct FrameOptions
{
    // Budget of one frame: the UTF-8 bytes of its lines plus one per line end.
    qint64 eventBytes = 1'048'576;
    // Newline-delimited JSON instead of server-sent events.
    bool ndjson = false;
    // Budget of the whole body.
    qint64 wireBytes = 16'777'216;
};

// Splits a body that arrives in chunks of any size into frames. Lines end at CR, LF or CR LF;
// the bytes must be strict UTF-8, and a sequence split between chunks is completed by the next.
// Only the current line, the current frame's data and the tail of an unfinished character are
// held, never the whole body.
class WireFramer
{
public:
    explicit WireFramer(FrameOptions options = {});

    // Appends the frames this chunk completes to frames. Throws core::ApiFailure
    // "模型传输超过安全上限" (before anything of the chunk is read) or "模型协议内容超过安全上限",
    // and core::FormatError for malformed UTF-8; frames completed before the failure stay in frames.
    void push(QByteArrayView chunk, QList<WireFrame> &frames);
    // The end of the body: an NDJSON line without a final line end becomes a frame; an unfinished
    // server-sent event is dropped. Throws core::FormatError when the body ends inside a character.
    void finish(QList<WireFrame> &frames);

    // Chunks are decoded in pieces of this size, so an over-long line fails soon after it passes
    // the frame budget instead of after the whole line has arrived.
    static constexpr qsizetype kPieceBytes = 16'384;

private:
    void decodePiece(QByteArrayView piece, QList<WireFrame> &frames);
    void scanText(QByteArrayView text, QList<WireFrame> &frames);
    void count(qint64 bytes);
    void handleLine(QByteArrayView line, QList<WireFrame> &frames);

    FrameOptions m_options;
    qint64 m_wireTotal = 0;
    qint64 m_frameCount = 0;
    QByteArray m_line;
    QByteArray m_pending;
    QByteArray m_data;
    bool m_hasData = false;
    QString m_event;
    QByteArray m_lastEventBytes;
    QString m_lastEventName;
    bool m_lastWasCr = false;
};

} // namespace core
