/*
 * Turns the raw bytes of an HTTP/1.x request into a checked head, and a chunked body into plain
 * data. parseRequestHead starts afresh on the whole buffer at each call: it finds the blank line,
 * checks the request line and each header, then lets framingOf decide how the body is delimited.
 * ChunkedBodyDecoder instead keeps its place between calls, so a body may be cut at any byte. A
 * refused head reports zero consumed bytes.
 */
#include "agent/http/http_request_head.h"

namespace agent_http {

namespace {

// A size or trailer line longer than this is no honest client's.
constexpr qsizetype kMaxControlLine = 4096;
// Sixteen hex digits already overflow a signed 64-bit size.
constexpr qsizetype kMaxSizeDigits = 15;

bool isTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool isToken(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (char c : text) {
        if (!isTokenChar(c))
            return false;
    }
    return true;
}

bool isFieldValue(QByteArrayView text)
{
    for (char c : text) {
        // Plain char may be signed, so without the cast a byte such as 0xC3 could compare as
        // negative and be refused as a control character. Bytes from 0x80 up pass, as does an
        // empty value.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7f)
            return false;
    }
    return true;
}

bool isTarget(QByteArrayView text)
{
    if (!text.startsWith('/'))
        return false;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7f)
            return false;
    }
    return true;
}

bool isDigits(QByteArrayView text)
{
    // At most eighteen digits, so the value stays below 10^18 and toLongLong cannot overflow. A
    // sign or an inner blank fails in the loop below.
    if (text.isEmpty() || text.size() > 18)
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

QByteArray trimmedValue(QByteArrayView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text[start] == ' ' || text[start] == '\t'))
        ++start;
    while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    return text.sliced(start, end - start).toByteArray();
}

// The framing the headers ask for; none when they contradict each other (the classic way to
// make two servers read one stream as different requests).
std::optional<BodyFraming> framingOf(const HttpRequestHead &head)
{
    const QList<QByteArray> encodings = head.headerValues("transfer-encoding");
    const QList<QByteArray> lengths = head.headerValues("content-length");
    if (!encodings.isEmpty()) {
        // Chunked must stand alone: a Content-Length beside it, a second Transfer-Encoding or a
        // list such as "gzip, chunked" yields no framing.
        if (!lengths.isEmpty() || encodings.size() != 1 || encodings.first().toLower() != "chunked")
            return std::nullopt;
        return BodyFraming{BodyFraming::Kind::Chunked, 0};
    }
    if (lengths.isEmpty())
        return BodyFraming{};
    for (const QByteArray &length : lengths) {
        // Repeats are compared as text: "5" and "5" agree, while "5" and "05" are refused although
        // the number is the same.
        if (length != lengths.first())
            return std::nullopt;
    }
    if (!isDigits(lengths.first()))
        return std::nullopt;
    return BodyFraming{BodyFraming::Kind::Length, lengths.first().toLongLong()};
}

} // namespace

QList<QByteArray> HttpRequestHead::headerValues(const QByteArray &lowerName) const
{
    QList<QByteArray> values;
    for (const auto &[name, value] : headers) {
        // An exact match on the stored names, which parseRequestHead lower-cases, so asking for
        // "Content-Length" would find nothing.
        if (name == lowerName)
            values.append(value);
    }
    return values;
}

std::optional<QByteArray> HttpRequestHead::singleHeader(const QByteArray &lowerName) const
{
    const QList<QByteArray> values = headerValues(lowerName);
    if (values.size() != 1)
        return std::nullopt;
    return values.first();
}

HeadParse parseRequestHead(const QByteArray &buffer, qsizetype limit)
{
    HeadParse result;
    qsizetype headEnd = -1;
    qsizetype blankLength = 0;
    // Lines may end with CRLF or a bare LF; the head ends at the first empty line.
    for (qsizetype at = buffer.indexOf('\n'); at >= 0; at = buffer.indexOf('\n', at + 1)) {
        // For "GET /a HTTP/1.1\r\n\r\n" the first LF is at 16, so headEnd is 17 and blankLength 2,
        // and the head consumes 19 bytes. headEnd lies just past the last line's LF, so the
        // splitting loop below finds an LF for each line.
        if (at + 1 < buffer.size() && buffer[at + 1] == '\n') {
            headEnd = at + 1;
            blankLength = 1;
            break;
        }
        if (at + 2 < buffer.size() && buffer[at + 1] == '\r' && buffer[at + 2] == '\n') {
            headEnd = at + 1;
            blankLength = 2;
            break;
        }
        if (at + 1 > limit)
            break;
    }
    // A complete head that is too long and an unfinished one already past the limit are both
    // TooLarge; a shorter unfinished one is Incomplete and can be parsed again once more bytes are
    // there.
    if (headEnd < 0 || headEnd + blankLength > limit) {
        result.state = (buffer.size() > limit || headEnd >= 0) ? HeadParse::State::TooLarge
                                                               : HeadParse::State::Incomplete;
        return result;
    }
    // From here each early return reports Malformed; the state turns Complete only after the
    // framing is known.
    result.state = HeadParse::State::Malformed;

    QList<QByteArrayView> lines;
    qsizetype start = 0;
    while (start < headEnd) {
        qsizetype end = buffer.indexOf('\n', start);
        qsizetype lineEnd = end;
        if (lineEnd > start && buffer[lineEnd - 1] == '\r')
            --lineEnd;
        lines.append(QByteArrayView(buffer).sliced(start, lineEnd - start));
        start = end + 1;
    }
    if (lines.isEmpty())
        return result;

    const QList<QByteArray> parts = lines.first().toByteArray().split(' ');
    if (parts.size() != 3 || !isToken(parts[0]) || !isTarget(parts[1]))
        return result;
    if (parts[2] != "HTTP/1.1" && parts[2] != "HTTP/1.0")
        return result;
    HttpRequestHead &head = result.head;
    head.method = parts[0];
    head.target = parts[1];
    const qsizetype query = head.target.indexOf('?');
    head.path = query < 0 ? head.target : head.target.left(query);
    head.version = parts[2];

    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArrayView line = lines[i];
        const qsizetype colon = line.indexOf(':');
        // A folded line, or a name with blanks before its colon, is read differently by
        // different servers, so it is refused.
        if (colon <= 0 || !isToken(line.first(colon)))
            return result;
        const QByteArray value = trimmedValue(line.sliced(colon + 1));
        if (!isFieldValue(value))
            return result;
        head.headers.append({line.first(colon).toByteArray().toLower(), value});
    }
    const std::optional<BodyFraming> framing = framingOf(head);
    if (!framing)
        return result;
    result.framing = *framing;
    // Only a complete head hands bytes on: what follows a refused one is never read as a body.
    result.consumed = headEnd + blankLength;
    result.state = HeadParse::State::Complete;
    return result;
}

ChunkedBodyDecoder::State ChunkedBodyDecoder::feed(const QByteArray &bytes, QByteArray &out)
{
    qsizetype at = 0;
    while (m_state == State::Reading && at < bytes.size()) {
        if (m_step == Step::Data) {
            // Takes what this buffer holds of the chunk, at most m_remaining: with 10 bytes due
            // and 4 at hand, 4 go out and the step stays Data until 6 more have come.
            const qsizetype take = qMin<qint64>(m_remaining, bytes.size() - at);
            out.append(bytes.constData() + at, take);
            at += take;
            m_remaining -= take;
            if (m_remaining == 0)
                m_step = Step::DataEnd;
            continue;
        }
        const char c = bytes[at++];
        if (c != '\n') {
            // An unfinished line stays in m_line across calls. Its length is checked at each byte,
            // so a line without an LF is refused at 4097 characters instead of growing on.
            m_line.append(c);
            if (m_line.size() > kMaxControlLine)
                m_state = State::Malformed;
            continue;
        }
        if (m_line.endsWith('\r'))
            m_line.chop(1);
        bool ok = true;
        switch (m_step) {
        case Step::Size:
            ok = takeSizeLine();
            break;
        case Step::DataEnd:
            ok = m_line.isEmpty();
            m_step = Step::Size;
            break;
        case Step::Trailer:
            ok = takeTrailerLine();
            break;
        case Step::Data:
            break;
        }
        m_line.clear();
        if (!ok)
            m_state = State::Malformed;
    }
    return m_state;
}

bool ChunkedBodyDecoder::takeSizeLine()
{
    qsizetype end = m_line.indexOf(';');
    QByteArray digits = (end < 0 ? m_line : m_line.left(end)).trimmed();
    // The digits are checked before conversion, so a sign or an "0x" prefix is refused. For
    // "1A;x=y" the extension is cut off and 1A gives 26 bytes.
    if (digits.isEmpty() || digits.size() > kMaxSizeDigits)
        return false;
    for (char c : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    bool ok = false;
    m_remaining = digits.toLongLong(&ok, 16);
    if (!ok)
        return false;
    // A size of zero marks the last chunk: trailer lines may follow, and the empty line after them
    // sets Done.
    m_step = m_remaining == 0 ? Step::Trailer : Step::Data;
    return true;
}

bool ChunkedBodyDecoder::takeTrailerLine()
{
    if (m_line.isEmpty()) {
        m_state = State::Done;
        return true;
    }
    const qsizetype colon = m_line.indexOf(':');
    return colon > 0 && isToken(QByteArrayView(m_line).first(colon));
}

} // namespace agent_http
