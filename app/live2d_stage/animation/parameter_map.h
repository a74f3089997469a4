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

    // {id: value, ...} in the map's order.
    core::Json toJson() const;

    bool operator==(const ParameterMap &other) const { return m_entries == other.m_entries; }

private:
    ParameterValues m_entries;
    QHash<QString, qsizetype> m_index;
};

} // namespace live2d_stage
