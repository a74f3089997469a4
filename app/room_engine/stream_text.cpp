#include "room_engine/stream_text.h"

namespace room_engine {

void StreamText::append(const QString &piece)
{
    if (piece.isEmpty())
        return;
    m_pieces.append(piece);
    m_text.reset();
}

void StreamText::setText(const QString &text)
{
    m_pieces.clear();
    if (!text.isEmpty())
        m_pieces.append(text);
    m_text = text;
}

const QString &StreamText::text() const
{
    if (!m_text) {
        m_text = m_pieces.join(QString());
        // Later reads and appends start from the joined text, not from the pieces again.
        m_pieces.clear();
        if (!m_text->isEmpty())
            m_pieces.append(*m_text);
    }
    return *m_text;
}

} // namespace room_engine
