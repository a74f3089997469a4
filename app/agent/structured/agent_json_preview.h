#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace agent {

// Reads a JSON action while the model is still writing it and exposes, as far as they have
// arrived, the decoded text values of the top-level fields "type", "commentary" and "text". A
// small scanner, not a parser: it never fails, never looks back and skips everything else; the
// finished reply is validated on its own. Pieces may end anywhere, also inside an escape or a
// surrogate pair.
class AgentJsonPreview
{
public:
    void add(QStringView piece);

    // The value of "type", "commentary" or "text" so far; nothing before its string opened.
    std::optional<QString> field(QStringView name) const;
    // True once the field's value string has closed.
    bool isCompleted(QStringView name) const;
    // A field's value so far, "" when none.
    QString text(QStringView name) const { return field(name).value_or(QString()); }

private:
    enum Field { Type, Commentary, Text, FieldCount, NoField = FieldCount };
    static Field fieldOf(QStringView name);
    void append(char16_t unit);
    void scanString(QStringView piece, qsizetype &at);
    void scanOutside(char16_t unit);

    std::optional<QString> m_fields[FieldCount];
    bool m_completed[FieldCount] = {};

    int m_depth = 0;
    bool m_inString = false;
    bool m_escaped = false;
    bool m_readingKey = false;
    bool m_expectKey = false;
    bool m_afterColon = false;
    QString m_lastKey;
    // "u" and the hexadecimal digits of an escape collected so far.
    QString m_unicodeEscape;
    QString m_keyBuffer;
    Field m_currentField = NoField;
    std::optional<char16_t> m_pendingHighSurrogate;
};

} // namespace agent
