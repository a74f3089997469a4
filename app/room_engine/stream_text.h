#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace room_engine {

// The reply streamed so far. Pieces are only collected as they arrive; they are joined into one
// text when the text is read after a change, so a fast stream costs no copy per piece.
class StreamText
{
public:
    void append(const QString &piece);
    // Replaces everything collected so far.
    void setText(const QString &text);
    const QString &text() const;

private:
    mutable QStringList m_pieces;
    mutable std::optional<QString> m_text = QString();
};

} // namespace room_engine
