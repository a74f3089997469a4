#include "live2d_stage/model/live2d_model.h"

namespace live2d_stage {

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
