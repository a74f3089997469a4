/*
 * Keeps parameter values in the order of their first writing, with a hash index from id to
 * position for lookups. The entry list and the index must change together: an index value that is
 * not the position of its id would make find() and set() reach another entry. Overwriting keeps an
 * id's place, while removing it and setting it again moves it to the end.
 */
#include "live2d_stage/animation/parameter_map.h"

namespace live2d_stage {

const double *ParameterMap::find(const QString &id) const
{
    const auto it = m_index.constFind(id);
    return it == m_index.constEnd() ? nullptr : &m_entries[size_t(*it)].second;
}

double ParameterMap::value(const QString &id, double fallback) const
{
    const double *stored = find(id);
    return stored ? *stored : fallback;
}

void ParameterMap::set(const QString &id, double value)
{
    const auto it = m_index.constFind(id);
    if (it != m_index.constEnd()) {
        m_entries[size_t(*it)].second = value;
        return;
    }
    m_index.insert(id, qsizetype(m_entries.size()));
    m_entries.emplace_back(id, value);
}

void ParameterMap::remove(const QString &id)
{
    const auto it = m_index.constFind(id);
    if (it == m_index.constEnd())
        return;
    // Read before the erase, which invalidates the iterator.
    const qsizetype at = *it;
    m_index.erase(it);
    m_entries.erase(m_entries.begin() + at);
    // Entries behind the removed one have moved up: with a, b, c at 0, 1, 2, removing a leaves b
    // at 0 and c at 1.
    for (auto entry = m_index.begin(); entry != m_index.end(); ++entry) {
        if (*entry > at)
            --*entry;
    }
}

void ParameterMap::clear()
{
    m_entries.clear();
    m_index.clear();
}

void ParameterMap::keepFirst(std::size_t count)
{
    if (count >= m_entries.size())
        return;
    if (count == 0) {
        clear();
        return;
    }
    // The ids are read from the entries about to go, so the index is cleaned before the resize.
    for (std::size_t at = count; at < m_entries.size(); ++at)
        m_index.remove(m_entries[at].first);
    m_entries.resize(count);
}

core::Json ParameterMap::toJson() const
{
    core::Json object = core::Json::object();
    for (const auto &[id, value] : m_entries)
        object[core::toUtf8(id)] = value;
    return object;
}

} // namespace live2d_stage
