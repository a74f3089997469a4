/*
 * Keeps the weight table across frames while the animation names the same ids, so that only values
 * are overwritten, and gives empty lists as the default for what a canvas draws.
 */
#include "live2d_stage/model/live2d_model.h"

#include <algorithm>

namespace live2d_stage {

void Live2DModel::assignWeights(const ParameterValues &entries)
{
    // Order and duplicates count as well: a, b after b, a rebuilds the table.
    const bool sameIds = m_weightIds.size() == entries.size()
                         && std::equal(entries.begin(), entries.end(), m_weightIds.begin(),
                                       [](const auto &entry, const QString &id) { return entry.first == id; });
    if (sameIds) {
        for (const auto &[id, value] : entries)
            m_weights[id] = value;
        return;
    }
    m_weights.clear();
    m_weightIds.clear();
    for (const auto &[id, value] : entries) {
        m_weights.insert(id, value);
        m_weightIds.push_back(id);
    }
}

const std::vector<LiveMesh> &Live2DModel::meshes() const
{
    static const std::vector<LiveMesh> none;
    return none;
}

const QList<QImage> &Live2DModel::textures() const
{
    static const QList<QImage> none;
    return none;
}

} // namespace live2d_stage

#include "moc_live2d_model.cpp"
