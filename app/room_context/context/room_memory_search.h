#pragma once

#include "core/js_regex.h"
#include "room_context/context/term_scanner.h"

#include <QString>
#include <QStringList>

namespace room_context {

// Device memories are searched without an index: the question becomes a few weighted terms, a
// memory scores by the share of term weight it contains, and a long memory is cut to the window
// that scores best. Lengths count UTF-16 units.

// The search terms of one question, found once and matched against every memory of the turn.
class RoomMemoryQuery
{
public:
    explicit RoomMemoryQuery(const QString &question);

    // Each term once, in the order it was first found.
    const QStringList &terms() const { return m_terms; }
    // The weighted share (0..1) of the terms that occur in the memory text.
    double score(const QString &memoryText) const;
    // The memory itself when it has at most 760 characters, else its best-scoring window of 760
    // characters with "…" on each side that was cut.
    QString excerpt(const QString &memoryText) const;

private:
    // The weight of the terms that occur in lower-cased text.
    qsizetype hitWeight(QStringView lowered) const;
    double share(qsizetype hits) const;

    QStringList m_terms;
    // Per term: its weight (its length, at most 4).
    QList<qsizetype> m_weights;
    qsizetype m_totalWeight = 0;
    TermScanner m_scanner;
};

// The same for a single memory.
QStringList roomSearchTerms(const QString &question);
double roomMemoryScore(const QString &question, const QString &memoryText);
QString roomMemoryExcerpt(const QString &memoryText, const QString &question);

// Matches turns that look as if they hold secrets (passwords, keys, tokens, identity or bank
// card numbers), without regard to case. Such turns never reach the device memory.
const core::JsRegExp &sensitiveRoomMemory();

} // namespace room_context
