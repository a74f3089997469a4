/*
 * Drives a native model through its handle and exposes its drawables as views on the library's
 * memory. A tick opens the frame, sends the parameter writes, updates the model and fetches the
 * records, from which the first tick builds the meshes and later ones refresh them. Listeners of
 * changed() therefore see the new pose. The handle doubles as the disposed flag: once it is null,
 * ticks and parameter writes return at once.
 */
#include "live2d_stage/model/native_model.h"

#include "core/failures.h"
#include "failure.h"
#include "live2d_stage/bindings/cubism_core.h"
#include "live2d_stage/live2d_stage_logging.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace live2d_stage {

namespace {

std::array<double, 4> colourOf(const float (&colour)[4])
{
    return {colour[0], colour[1], colour[2], colour[3]};
}

} // namespace

NativeModel::NativeModel(CubismCore &core, OvModel *handle, NativeModelResources resources, QObject *parent)
    : Live2DModel(parent), m_core(core), m_handle(handle), m_resources(std::move(resources))
{
    // The destructor does not run for an object whose constructor throws, so the handle taken over
    // must be destroyed here.
    try {
        m_drawableCount = std::max(0, m_core.nativeMeshCount(m_handle));
    } catch (...) {
        m_core.nativeDestroy(m_handle);
        throw;
    }
    m_records = std::make_unique<NativeMesh[]>(std::size_t(std::max(m_drawableCount, 1)));
}

NativeModel::~NativeModel()
{
    // An exception leaving a destructor would end the program, so a failed release is only logged.
    try {
        dispose();
    } catch (...) {
        core::logFailure(lcLive2DStage(), QtDebugMsg, "disposing a canvas model failed", std::current_exception());
    }
}

void NativeModel::tick(double t, double dt, double mouth, const QString &expression)
{
    if (!m_handle)
        return;
    QElapsedTimer stopwatch;
    stopwatch.start();
    m_core.nativeBegin(m_handle);
    static const std::vector<ExpressionEntry> noExpression;
    // An expression name the model does not have leads to the empty list, not to an error.
    const auto found = m_resources.expressions.constFind(expression);
    applyLive2DParameters([this](const QString &id, double value, int blend) { parameter(id, value, blend); },
                          found == m_resources.expressions.constEnd() ? noExpression : *found, parameters(),
                          studioDrives(), weights(), mouth, t);
    m_core.nativeUpdate(m_handle, float(dt));
    if (m_core.nativeMeshes(m_handle, m_records.get(), m_drawableCount) != 1)
        throw core::StateError(QStringLiteral("模型网格数据无效"));
    // Building once keeps each mesh's identity and version over the ticks; a rebuild would hand
    // out new identities.
    if (m_meshes.empty())
        buildMeshes();
    else
        refreshMeshes();
    m_updateMs = double(stopwatch.nsecsElapsed()) / 1e6;
    emit changed();
}

void NativeModel::parameter(const QString &id, double value, int blend)
{
    if (!m_handle)
        return;
    // The UTF-8 form of an id is made at its first write and reused until disposal.
    auto nativeId = m_nativeIds.constFind(id);
    if (nativeId == m_nativeIds.constEnd())
        nativeId = m_nativeIds.insert(id, id.toUtf8());
    m_core.nativeParameter(m_handle, nativeId->constData(), blend, float(value));
}

void NativeModel::buildMeshes()
{
    m_meshes.reserve(std::size_t(m_drawableCount));
    for (int i = 0; i < m_drawableCount; ++i) {
        const NativeMesh &record = m_records[i];
        LiveMesh mesh;
        // Each vertex has two floats, so 100 vertices give a span of 200; a null array gives an
        // empty span.
        mesh.positions = {record.positions, record.positions ? std::size_t(record.vertexCount) * 2 : 0};
        mesh.uvs = {record.uvs, record.uvs ? std::size_t(record.vertexCount) * 2 : 0};
        mesh.indices = {record.indices, record.indices ? std::size_t(record.indexCount) : 0};
        mesh.textureIndex = record.textureIndex;
        mesh.constantFlags = int(record.constantFlags);
        mesh.renderOrder = record.renderOrder;
        mesh.visible = record.visible != 0;
        mesh.opacity = record.opacity;
        if (record.masks && record.maskCount > 0)
            mesh.masks.assign(record.masks, record.masks + record.maskCount);
        mesh.multiplyColor = colourOf(record.multiplyColor);
        mesh.screenColor = colourOf(record.screenColor);
        m_meshes.push_back(std::move(mesh));
    }
}

// The spans, texture index, flags and masks stay as first built. This relies on the library
// rewriting its arrays in place.
void NativeModel::refreshMeshes()
{
    for (int i = 0; i < m_drawableCount; ++i) {
        const NativeMesh &record = m_records[i];
        LiveMesh &mesh = m_meshes[std::size_t(i)];
        mesh.renderOrder = record.renderOrder;
        mesh.visible = record.visible != 0;
        mesh.opacity = record.opacity;
        mesh.multiplyColor = colourOf(record.multiplyColor);
        mesh.screenColor = colourOf(record.screenColor);
        if (record.vertexPositionsChanged)
            ++mesh.version;
    }
}

// Not part of a tick: bounds() keeps the last measured pose until this is called again.
void NativeModel::measureBounds()
{
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    double left = kInfinity, top = kInfinity, right = -kInfinity, bottom = -kInfinity;
    for (const LiveMesh &mesh : m_meshes) {
        // The negated comparison also skips an opacity that is NaN.
        if (!mesh.visible || !(mesh.opacity > 0.01))
            continue;
        for (std::size_t at = 0; at + 1 < mesh.positions.size(); at += 2) {
            // Model y points up and the bounds' y points down, so a vertex at 0.8 counts as -0.8
            // and can become the top.
            const double x = mesh.positions[at], y = -double(mesh.positions[at + 1]);
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    // The left edge stays infinite when no vertex was counted. In that case, or when the extent
    // has no width or height, the previous bounds remain.
    if (std::isfinite(left) && right > left && bottom > top)
        m_bounds = QRectF(QPointF(left, top), QPointF(right, bottom));
}

void NativeModel::dispose()
{
    if (!m_handle)
        return;
    // The handle is cleared before the release, so even if that throws, a second call cannot
    // destroy the model twice.
    OvModel *handle = std::exchange(m_handle, nullptr);
    m_core.nativeDestroy(handle);
    m_records.reset();
    m_nativeIds.clear();
    m_resources.textures.clear();
    // The spans point into memory that went with the native model, so the meshes must not outlive
    // it.
    m_meshes.clear();
    disconnect(this, &Live2DModel::changed, nullptr, nullptr);
}

} // namespace live2d_stage

#include "moc_native_model.cpp"
