#pragma once

#include "live2d_stage/model/parameter_application.h"

#include "core/json.h"

#include <QHash>
#include <QString>

namespace live2d_stage {

// Parameter id to value, kept in the order the ids were first written, as the model receives
// them.
class ParameterMap
{
public:
    const ParameterValues &entries() const { return m_entries; }
    bool isEmpty() const { return m_entries.empty(); }
    qsizetype size() const { return qsizetype(m_entries.size()); }

    // The stored value, or null.
    const double *find(const QString &id) const;
    double value(const QString &id, double fallback = 0) const;
    void set(const QString &id, double value);
    void remove(const QString &id);
    void clear();

    // The map becomes what clear() and then set() of each of entries in turn would make of it;
    // ids that come in the order the map already holds them leave its table as it is.
    template<typename Entries>
    void rewrite(const Entries &entries)
    {
        std::size_t kept = 0;
        for (const auto &[id, value] : entries) {
            if (kept == std::size_t(-1)) {
                set(id, value);
            } else if (kept < m_entries.size() && m_entries[kept].first == id) {
                m_entries[kept++].second = value;
            } else {
                keepFirst(kept);
                kept = std::size_t(-1);
                set(id, value);
            }
        }
        if (kept != std::size_t(-1))
            keepFirst(kept);
    }

    // {id: value, ...} in the map's order.
    core::Json toJson() const;

    bool operator==(const ParameterMap &other) const { return m_entries == other.m_entries; }

private:
    // Drops every entry after the first count.
    void keepFirst(std::size_t count);

    ParameterValues m_entries;
    QHash<QString, qsizetype> m_index;
};

} // namespace live2d_stage
