/*
 * Fills the lookup tables that let a scan skip positions where no term can start.
 */
#include "room_context/context/term_scanner.h"

namespace room_context {

TermScanner::TermScanner(const QStringList &terms) : m_terms(terms)
{
    for (const QString &term : terms) {
        const char16_t first = term.front().unicode();
        m_firstUnits[first >> 6] |= quint64(1) << (first & 63);
    }
    // Walking the list in order for each bucket keeps terms with the same first unit in list
    // order.
    for (int bucket = 0; bucket < 256; ++bucket) {
        m_buckets[bucket] = int(m_starts.size());
        for (int i = 0; i < int(terms.size()); ++i) {
            const char16_t first = terms.at(i).front().unicode();
            if ((first & 0xFF) == bucket)
                m_starts.append({first, i});
        }
    }
    m_buckets[256] = int(m_starts.size());
}

} // namespace room_context
