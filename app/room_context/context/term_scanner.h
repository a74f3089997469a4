#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <algorithm>
#include <array>

namespace room_context {

// Finds every occurrence of a set of search terms in one pass over a text. A bit per UTF-16 unit
// marks the units a term starts with, and a table by the unit's low byte leads such a position
// to the few terms to compare there. Matching is exact: texts and terms are folded beforehand.
class TermScanner
{
public:
    TermScanner() = default;
    // The terms must not be empty texts.
    explicit TermScanner(const QStringList &terms);

    // Calls hit(term index, position) for every occurrence of every term, by position; terms
    // that start at the same position come in the order of the list.
    template<typename Hit>
    void forEachOccurrence(QStringView text, Hit hit) const
    {
        const char16_t *units = text.utf16();
        const qsizetype size = text.size();
        for (qsizetype at = 0; at < size; ++at) {
            const char16_t unit = units[at];
            if (!(m_firstUnits[unit >> 6] & (quint64(1) << (unit & 63))))
                continue;
            const int bucket = unit & 0xFF;
            for (int k = m_buckets[bucket]; k < m_buckets[bucket + 1]; ++k) {
                const TermStart &start = m_starts[k];
                if (start.first != unit)
                    continue;
                const QString &term = m_terms.at(start.term);
                if (term.size() <= size - at && std::equal(term.begin() + 1, term.end(), units + at + 1))
                    hit(start.term, at);
            }
        }
    }

private:
    struct TermStart
    {
        char16_t first;
        int term;
    };

    QStringList m_terms;
    // Bucket b holds m_starts[m_buckets[b]] up to m_starts[m_buckets[b + 1]].
    std::array<int, 257> m_buckets{};
    QList<TermStart> m_starts;
    std::array<quint64, 1024> m_firstUnits{};
};

} // namespace room_context
