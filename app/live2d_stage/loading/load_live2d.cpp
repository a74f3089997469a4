/*
 * Builds a model in one of two ways and falls back from the first to the second. loadLive2D()
 * checks the native library, then tries the texture plug-in unless the canvas is asked for; a
 * failure there becomes a text handed on to the canvas model. The canvas path reads and decodes
 * its files on a worker, creates the native handle from them, and returns the model after one tick
 * and a bounds measurement.
 */
#include "live2d_stage/loading/load_live2d.h"

#include "live2d_stage/bindings/cubism_core.h"
#include "live2d_stage/loading/model_files.h"
#include "live2d_stage/loading/texture_decode.h"
#include "live2d_stage/loading/worker_task.h"
#include "live2d_stage/model/native_model.h"

#include "core/bundle_assets.h"
#include "core/failures.h"

#include <stdexcept>

namespace live2d_stage {

namespace {

const QString kInvalidPath = QStringLiteral("模型资源路径无效");

// What the canvas model is made of, read and decoded off the UI thread.
struct CanvasFiles
{
    QByteArray moc;
    // Stays unset when the model file gives no text for "Physics"; the native call then gets a
    // null pointer and size 0.
    std::optional<QByteArray> physics;
    QList<QImage> textures;
    QHash<QString, std::vector<ExpressionEntry>> expressions;
};

// Every name is checked before the first file is read.
CanvasFiles readCanvasFiles(int maxTextureSize)
{
    const ModelFile file = readModelFile();
    const QString moc = referencedAsset(file.references, "Moc", kInvalidPath);
    std::optional<QString> physics;
    if (core::jsonMember(file.references, "Physics").is_string())
        physics = referencedAsset(file.references, "Physics", kInvalidPath);
    const std::vector<QString> textures = textureAssets(file.references, kInvalidPath);

    CanvasFiles files;
    files.moc = core::readBundleAsset(moc);
    if (physics)
        files.physics = core::readBundleAsset(*physics);
    for (const QString &texture : textures)
        files.textures.append(decodeTexture(core::readBundleAsset(texture), maxTextureSize));
    files.expressions = readExpressions(file.references, kInvalidPath);
    return files;
}

// core is held by reference across the waits and by the finished model, so it must outlive them.
QCoro::Task<std::unique_ptr<Live2DModel>> loadCanvas(int maxTextureSize, CubismCore &core,
                                                     std::optional<QString> fallbackReason)
{
    TintProgramPtr tint = co_await loadLive2DTintProgram();
    // Captures a copy of the number only, so the worker uses nothing that lives in this
    // coroutine's frame.
    auto work = [maxTextureSize] { return readCanvasFiles(maxTextureSize); };
    QCoro::Task<CanvasFiles> reading = onWorker(std::move(work));
    CanvasFiles files = co_await std::move(reading);

    // The library copies the bytes: they are needed only during the call.
    OvModel *handle = core.nativeCreate(
        reinterpret_cast<const std::uint8_t *>(files.moc.constData()), std::uint32_t(files.moc.size()),
        files.physics ? reinterpret_cast<const std::uint8_t *>(files.physics->constData()) : nullptr,
        files.physics ? std::int32_t(files.physics->size()) : 0);
    if (!handle)
        throw core::StateError(QStringLiteral("模型无效，或使用了尚未支持的 Cubism 5.3 离屏混合。"));
    // From here the model owns the handle and the images; a failure below releases both with it.
    auto model = std::make_unique<NativeModel>(
        core, handle, NativeModelResources{std::move(files.textures), std::move(tint), std::move(files.expressions)});
    model->setFallbackReason(std::move(fallbackReason));
    // Comes before measureBounds() so that the bounds are taken from a model that has been updated
    // once.
    model->tick(0, 1.0 / 60);
    model->measureBounds();
    co_return model;
}

} // namespace

QCoro::Task<std::unique_ptr<Live2DModel>> loadLive2D(int maxTextureSize, QString renderer, Live2DGpuPort port,
                                                     CubismCore *core)
{
    // Thrown inside a coroutine, so the caller meets it when awaiting the task, not at the call
    // itself.
    if (maxTextureSize < 0)
        throw std::invalid_argument("maxTextureSize must not be negative");
    CubismCore &native = core ? *core : CubismCore::shared();
    if (native.nativeAvailable() != 1)
        throw core::StateError(QStringLiteral("未安装 Cubism Native SDK。请先运行 tool/setup_live2d.py，再重新构建。"));

    // Kept outside the try block because a handler cannot contain co_await: the handler only
    // records the text, and the canvas load runs after it.
    std::optional<QString> fallbackReason;
    if (renderer != u"canvas") {
        try {
            const OvGpuApi *table = native.nativeGpuApi();
            if (!table)
                throw core::StateError(QStringLiteral("此平台尚未接入原生 GPU 纹理，使用兼容渲染。"));
            std::unique_ptr<GpuLive2DModel> model =
                co_await GpuLive2DModel::load(maxTextureSize, std::int64_t(reinterpret_cast<std::intptr_t>(table)), port);
            co_return model;
        } catch (...) {
            // With "gpu" the failure reaches the caller unchanged; any other name, even an unknown
            // one, goes on to the canvas.
            if (renderer == u"gpu")
                throw;
            fallbackReason = platform::failureSummary(std::current_exception());
        }
    }
    std::unique_ptr<Live2DModel> model = co_await loadCanvas(maxTextureSize, native, std::move(fallbackReason));
    co_return model;
}

} // namespace live2d_stage
