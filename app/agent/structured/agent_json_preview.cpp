/*
 * Scans JSON text one UTF-16 unit at a time and keeps all state in members, so a piece may stop
 * anywhere and the next add() goes on from there. add() passes each unit to scanString() inside a
 * string and to scanOutside() elsewhere. At an opening quote scanOutside() settles whether the
 * string is a key, a watched value or neither, and append() writes to the buffer chosen there.
 * Nothing sets the state back to its start, so each reply needs a fresh object.
 */
#include "agent/structured/agent_json_preview.h"

namespace agent {

namespace {

bool isHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

} // namespace

AgentJsonPreview::Field AgentJsonPreview::fieldOf(QStringView name)
{
    if (name == u"type")
        return Type;
    if (name == u"commentary")
        return Commentary;
    if (name == u"text")
        return Text;
    // NoField equals FieldCount, one past the end of both arrays, so it must be ruled out before
    // m_fields or m_completed is indexed.
    return NoField;
}

std::optional<QString> AgentJsonPreview::field(QStringView name) const
{
    const Field which = fieldOf(name);
    return which == NoField ? std::nullopt : m_fields[which];
}

bool AgentJsonPreview::isCompleted(QStringView name) const
{
    const Field which = fieldOf(name);
    return which != NoField && m_completed[which];
}

void AgentJsonPreview::add(QStringView piece)
{
    qsizetype at = 0;
    while (at < piece.size()) {
        if (m_inString)
            scanString(piece, at);
        else
            scanOutside(piece[at++].unicode());
    }
}

void AgentJsonPreview::scanString(QStringView piece, qsizetype &at)
{
    // Most of a long action is the text of an argument nobody shows: skip to the next quote or
    // backslash at once.
    if (!m_readingKey && m_currentField == NoField && !m_escaped && m_unicodeEscape.isEmpty()) {
        // No escape is pending here and append() would drop these units, so passing over them
        // changes no state.
        const QChar *data = piece.data();
        qsizetype end = at;
        while (end < piece.size() && data[end] != u'"' && data[end] != u'\\')
            ++end;
        at = end;
        if (at == piece.size())
            return;
    }
    const char16_t c = piece[at++].unicode();
    if (!m_unicodeEscape.isEmpty()) {
        m_unicodeEscape.append(QChar(c));
        // The buffer is full at "u" plus four digits: "u0041" appends U+0041. If one of the four
        // is not a hexadecimal digit, the whole escape is left out and scanning goes on.
        if (m_unicodeEscape.size() == 5) {
            bool hex = true;
            for (qsizetype i = 1; i < 5; ++i)
                hex = hex && isHexDigit(m_unicodeEscape[i]);
            if (hex)
                append(char16_t(QStringView(m_unicodeEscape).mid(1).toUShort(nullptr, 16)));
            m_unicodeEscape.clear();
        }
        return;
    }
    if (m_escaped) {
        m_escaped = false;
        switch (c) {
        case u'b':
            append(8);
            break;
        case u'f':
            append(12);
            break;
        case u'n':
            append(10);
            break;
        case u'r':
            append(13);
            break;
        case u't':
            append(9);
            break;
        case u'u':
            m_unicodeEscape = QStringLiteral("u");
            break;
        // Covers the escaped quote, backslash and slash; an unknown escape also yields its own
        // character instead of an error.
        default:
            append(c);
        }
        return;
    }
    if (c == u'\\') {
        m_escaped = true;
        return;
    }
    if (c == u'"') {
        m_inString = false;
        if (m_readingKey) {
            m_lastKey = m_keyBuffer;
            m_expectKey = false;
        } else if (m_currentField != NoField) {
            m_completed[m_currentField] = true;
        }
        m_currentField = NoField;
        // A high surrogate still waiting at the closing quote is dropped, or it would be joined to
        // the start of the next string.
        m_pendingHighSurrogate.reset();
        return;
    }
    append(c);
}

void AgentJsonPreview::scanOutside(char16_t unit)
{
    switch (unit) {
    case u'{':
    case u'[':
        if (m_depth == 0 && unit == u'{')
            m_expectKey = true;
        ++m_depth;
        m_afterColon = false;
        return;
    case u'"':
        m_inString = true;
        // In {"type":"final"} the first quote opens a key, its closing quote clears m_expectKey,
        // the colon sets m_afterColon, and the next quote opens the value of Type. A "text" inside
        // "arguments" sits at depth 2 and is neither.
        m_readingKey = m_depth == 1 && m_expectKey;
        m_keyBuffer.clear();
        m_currentField = m_depth == 1 && m_afterColon ? fieldOf(m_lastKey) : NoField;
        if (m_currentField != NoField)
            m_fields[m_currentField] = QString();
        m_afterColon = false;
        return;
    case u'}':
    case u']':
        --m_depth;
        return;
    default:
        if (m_depth != 1)
            return;
        if (unit == u':') {
            m_afterColon = true;
        } else if (unit == u',') {
            m_expectKey = true;
            m_afterColon = false;
        }
    }
}

void AgentJsonPreview::append(char16_t unit)
{
    QString *target = m_readingKey ? &m_keyBuffer : m_currentField != NoField ? &*m_fields[m_currentField] : nullptr;
    if (!target)
        return;
    // A high surrogate is held back until its partner comes, so the visible text never ends in
    // half a character: D83D waits, and DE00 then appends both. Without a partner, U+FFFD takes
    // its place.
    if (m_pendingHighSurrogate) {
        if (QChar::isLowSurrogate(unit)) {
            target->append(QChar(*m_pendingHighSurrogate));
            target->append(QChar(unit));
            m_pendingHighSurrogate.reset();
            return;
        }
        target->append(QChar(QChar::ReplacementCharacter));
        m_pendingHighSurrogate.reset();
    }
    if (QChar::isHighSurrogate(unit))
        m_pendingHighSurrogate = unit;
    else
        target->append(QChar(unit));
}

} // namespace agent
