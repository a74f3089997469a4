#pragma once

#include "live2d_stage/model/live2d_model.h"

#include <QByteArray>
#include <QHash>

#include <memory>

struct NativeMesh;
struct OvModel;

namespace live2d_stage {

class CubismCore;

// What a canvas model draws with besides its native model.
struct NativeModelResources
{
    QList<QImage> textures; // one per atlas, in the model file's order
    TintProgramPtr tintProgram;
    QHash<QString, std::vector<ExpressionEntry>> expressions;
};

// The canvas model: drives a model of orvessa_cubism_core every tick and shows its deformed
// drawables as LiveMesh views on the library's own memory, which the library rewrites in place.
// A frame costs one begin, the parameter writes, one update and one fetch of every record; no
// vertex data is copied and nothing is allocated per frame.
class NativeModel final : public Live2DModel
{
    Q_OBJECT

public:
    // Takes over handle, a model made by core's nativeCreate.
    NativeModel(CubismCore &core, OvModel *handle, NativeModelResources resources, QObject *parent = nullptr);
    ~NativeModel() override;

    QRectF bounds() const override { return m_bounds; }
    // Throws core::StateError "模型网格数据无效" when the library will not hand out the
    // drawables. Does nothing once disposed.
    void tick(double t, double dt, double mouth = 0, const QString &expression = QStringLiteral("neutral")) override;
    void parameter(const QString &id, double value, int blend = kBlendSet);
    // Releases the native model, the records, the ids and the textures; later calls do nothing.
    void dispose() override;

    // The bounds of the drawables that show (visible, opacity above 0.01) in the current pose;
    // (-1, -1, 1, 1) stays when nothing shows.
    void measureBounds();

    const std::vector<LiveMesh> &meshes() const override { return m_meshes; }
    const QList<QImage> &textures() const override { return m_resources.textures; }
    TintProgramPtr tintProgram() const override { return m_resources.tintProgram; }

    int drawableCount() const { return m_drawableCount; }
    double updateMs() const { return m_updateMs; }
    bool isDisposed() const { return m_handle == nullptr; }

private:
    void buildMeshes();
    void refreshMeshes();

    CubismCore &m_core;
    OvModel *m_handle;
    int m_drawableCount = 0;
    // Never null, even for a model without drawables, which the library would refuse.
    std::unique_ptr<NativeMesh[]> m_records;
    QHash<QString, QByteArray> m_nativeIds;
    NativeModelResources m_resources;
    std::vector<LiveMesh> m_meshes;
    QRectF m_bounds{QPointF(-1, -1), QPointF(1, 1)};
    double m_updateMs = 0;
};

} // namespace live2d_stage
