#pragma once

#include <QString>

namespace core {

// Limits in the room count UTF-16 units (QString::size()); card caps count code points; byte caps
// count UTF-8 bytes. Unpaired surrogates count as one code point and as the three bytes of U+FFFD.
inline qsizetype utf16Length(const QString &text) { return text.size(); }
qsizetype codePointCount(const QString &text);
qsizetype utf8ByteCount(const QString &text);

// The first maxUnits UTF-16 units, never splitting a surrogate pair (the cut moves left instead).
QString leftUtf16(const QString &text, qsizetype maxUnits);
// The first maxCodePoints code points.
QString leftCodePoints(const QString &text, qsizetype maxCodePoints);

// The length of the strict UTF-8 sequence at bytes (no overlong forms, surrogates or code points
// above U+10FFFF), of which available bytes are there: its length when complete, 0 when the
// bytes so far are a valid but unfinished start, -1 when malformed.
int utf8SequenceLength(const uchar *bytes, qsizetype available);

// Removes Unicode White_Space and the byte-order mark at both ends (QString::trimmed keeps U+FEFF).
QString trimmedWhiteSpace(const QString &text);
bool isWhiteSpace(char16_t unit);

} // namespace core
