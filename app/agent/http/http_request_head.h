#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

#include <optional>

namespace agent_http {

// The request line and headers of one HTTP/1.x request. Header names are kept lower-cased.
struct HttpRequestHead
{
    QByteArray method;
    // The request target as sent ("/mcp?x=1"), and its path alone ("/mcp").
    QByteArray target;
    QByteArray path;
    QByteArray version;
    QList<QPair<QByteArray, QByteArray>> headers;

    QList<QByteArray> headerValues(const QByteArray &lowerName) const;
    // The single value of a header; none when it is missing or repeated.
    std::optional<QByteArray> singleHeader(const QByteArray &lowerName) const;
};

// How the body of a request is framed.
struct BodyFraming
{
    enum class Kind { None, Length, Chunked };
    Kind kind = Kind::None;
    qint64 length = 0;
};

struct HeadParse
{
    enum class State { Incomplete, Complete, Malformed, TooLarge };
    State state = State::Incomplete;
    HttpRequestHead head;
    BodyFraming framing;
    // Bytes of the buffer the head took, its blank line included.
    qsizetype consumed = 0;
};

// Reads a request head from the start of buffer. A head (blank line included) longer than
// limit is TooLarge even before it ends; anything that is not a plain origin-form HTTP/1.0 or
// 1.1 request with well-formed headers and one unambiguous body framing is Malformed.
HeadParse parseRequestHead(const QByteArray &buffer, qsizetype limit);

// Decodes a chunked body as its bytes arrive. Chunk extensions and trailers are read and dropped.
class ChunkedBodyDecoder
{
public:
    enum class State { Reading, Done, Malformed };

    // Appends the decoded data of bytes to out; bytes after the end of the body are ignored.
    State feed(const QByteArray &bytes, QByteArray &out);
    State state() const { return m_state; }

private:
    enum class Step { Size, Data, DataEnd, Trailer };

    bool takeSizeLine();
    bool takeTrailerLine();

    State m_state = State::Reading;
    Step m_step = Step::Size;
    QByteArray m_line;
    qint64 m_remaining = 0;
};

} // namespace agent_http
