// The scene function table: the texture plug-in makes a scene from model bytes, binds its
// atlases, records one frame at a time into its own command buffer and releases the scene.

#include "orvessa_cubism_core.h"

#include "bridge_state.h"
#include "model_handle.h"
#include "puppet_kit/puppet.h"
#include "puppet_kit/puppet_renderer.h"

#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <new>
#include <string>

using puppet_kit::PuppetRenderer;

struct OvGpuScene
{
    OvModel *model = nullptr;
    PuppetRenderer *renderer = nullptr;
    // Bounds from measureBounds, y pointing down. A scene handed to the plug-in has max above min
    // on both axes, which renderScene relies on when it divides by the extents.
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    std::int32_t drawableCount = 0;
};

namespace {

using cubism_bridge::bridgeState;
using Guard = std::lock_guard<std::recursive_mutex>;

constexpr std::int32_t kMaxParameters = 1024;
constexpr std::int32_t kMaxSide = 4096;
constexpr std::int64_t kMaxPixels = 8000000;
constexpr int kMaskBufferSide = 512;
constexpr float kMeasuringStep = 1.0f / 60.0f;
constexpr double kFitting = 0.94;
constexpr float kMinimumVisibleOpacity = 0.01f;

// Released with its thread.
thread_local std::string t_lastError;

// Thrown inside the slots for their own refusals; the kit's failures arrive as the kit's
// exceptions. Every slot turns either into its thread's error text.
struct SlotFailure
{
    const char *text;
};

void recordFailure(const char *text)
{
    try {
        t_lastError = text;
    } catch (...) {
        // The text cannot be stored: the thread keeps the previous one rather than none.
    }
}

// Runs a slot's body, turning a failure into the thread's error text and the slot's refusal.
template<typename Result, typename Body>
Result guarded(Result refusal, Body &&body)
{
    // The slots are called through C function pointers, so no exception may leave them. A success
    // leaves any older error text in place.
    try {
        return body();
    } catch (const SlotFailure &failure) {
        recordFailure(failure.text);
    } catch (const std::exception &failure) {
        recordFailure(failure.what());
    } catch (...) {
        recordFailure("Unknown failure inside the character kit");
    }
    return refusal;
}

// A double beyond float's range is infinite rather than undefined.
float toFloat(double value)
{
    // Only finite values need the test: 1e39 becomes infinity here, while NaN and infinities
    // convert as they are.
    if (std::isfinite(value) && std::fabs(value) > double(std::numeric_limits<float>::max()))
        return value > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

double microsecondsBetween(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration<double, std::micro>(to - from).count();
}

// The renderer is stored and counted before initialize runs, so if that throws, releaseScene finds
// it and the count still balances. Callers hold the bridge lock, since the count is a plain
// integer.
void setUpRenderer(OvGpuScene &scene)
{
    scene.renderer = PuppetRenderer::create();
    ++bridgeState().liveRenderers;
    scene.renderer->initialize(*scene.model->puppet);
    scene.renderer->setPremultipliedAlpha(true);
    scene.renderer->setHighPrecisionMask(false);
    scene.renderer->setClippingMaskBufferSize(kMaskBufferSide, kMaskBufferSide);
}

// Also takes a half-built scene from a failed createScene, hence the renderer test. The renderer
// goes before the model whose puppet it was initialised with, and the last renderer in the process
// takes the shared device state with it.
void releaseScene(OvGpuScene *scene)
{
    if (!scene)
        return;
    if (scene->renderer) {
        PuppetRenderer::destroy(scene->renderer);
        if (--bridgeState().liveRenderers == 0)
            PuppetRenderer::releaseAllDeviceState();
    }
    ov_destroy(scene->model);
    delete scene;
}

// Visible drawables above the opacity floor, every vertex as (x, -y).
void measureBounds(OvGpuScene &scene)
{
    const puppet_kit::Puppet &puppet = *scene.model->puppet;
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (int d = 0; d < puppet.drawableCount(); ++d) {
        // Written as a negated comparison so that a NaN opacity is skipped too; exactly 0.01 is
        // also left out.
        if (!(puppet.dynamicFlags(d) & puppet_kit::Puppet::Visible) || !(puppet.opacity(d) > kMinimumVisibleOpacity))
            continue;
        const float *positions = puppet.positions(d);
        for (int v = 0; v < puppet.vertexCount(d); ++v) {
            // y is negated in double, and fmin and fmax ignore a NaN operand, so one bad
            // coordinate does not spoil the bounds.
            const double x = positions[2 * v], y = -double(positions[2 * v + 1]);
            minX = std::fmin(minX, x);
            maxX = std::fmax(maxX, x);
            minY = std::fmin(minY, y);
            maxY = std::fmax(maxY, y);
        }
    }
    // When no vertex was counted the limits are still infinity and -infinity, which fails this
    // test, as does a model with no width or no height.
    if (!(maxX > minX && maxY > minY))
        throw SlotFailure{"Model has no visible bounds"};
    scene.minX = minX;
    scene.minY = minY;
    scene.maxX = maxX;
    scene.maxY = maxY;
}

OvGpuScene *createScene(const uint8_t *moc, int32_t mocLength, const uint8_t *physics, int32_t physicsLength,
                        OvSoftDevice *device, OvGpuBounds *bounds)
{
    // The mutex is recursive because the ov_ model functions called below take the same lock on
    // this thread.
    Guard guard(bridgeState().lock);
    // Declared outside the body so that whatever was built before a failure can still be released
    // below.
    OvGpuScene *scene = nullptr;
    OvGpuScene *made = guarded<OvGpuScene *>(nullptr, [&]() -> OvGpuScene * {
        scene = new OvGpuScene;
        // A negative length would turn into a huge unsigned one (-1 into 4294967295), so it skips
        // the call and is refused by the null test that follows.
        if (mocLength >= 0)
            scene->model = ov_create(moc, static_cast<uint32_t>(mocLength), physics, physicsLength);
        if (!scene->model)
            throw SlotFailure{"Unsupported Cubism model"};
        // Measured in a fixed pose; every frame starts again from the saved parameters.
        ov_begin(scene->model);
        const std::pair<const char *, float> pose[] = {{"ParamAngleY", 2.0f},
                                                       {"ParamBreath", 0.5f},
                                                       {"ParamEyeLOpen", 1.0f},
                                                       {"ParamEyeROpen", 1.0f},
                                                       {"ParamMouthOpenY", 0.0f}};
        for (const auto &[id, value] : pose)
            ov_parameter(scene->model, id, OV_BLEND_SET, value);
        // The deformation has to run before measuring, because measureBounds reads the positions
        // it produces.
        ov_update(scene->model, kMeasuringStep);
        measureBounds(*scene);
        PuppetRenderer::setConstantSettings(device, 1);
        setUpRenderer(*scene);
        scene->drawableCount = scene->model->puppet->drawableCount();
        return scene;
    });
    if (!made) {
        releaseScene(scene);
        return nullptr;
    }
    // Optional output, written only on success; clearing the record first also zeroes its padding.
    if (bounds) {
        *bounds = OvGpuBounds{};
        bounds->minX = made->minX;
        bounds->minY = made->minY;
        bounds->maxX = made->maxX;
        bounds->maxY = made->maxY;
        bounds->meshCount = made->drawableCount;
    }
    return made;
}

int32_t bindSceneTexture(OvGpuScene *scene, int32_t index, const OvSoftTexture *texture)
{
    Guard guard(bridgeState().lock);
    return guarded<int32_t>(0, [&]() -> int32_t {
        if (index < 0 || !scene || !texture)
            throw SlotFailure{"Invalid atlas"};
        if (!scene->renderer)
            setUpRenderer(*scene);
        if (!scene->renderer->bindTexture(index, texture))
            throw SlotFailure{"Invalid atlas"};
        return 1;
    });
}

// Checks everything renderScene later divides by, indexes or hands to the renderer as a size,
// before the model is touched.
bool isValidFrame(const OvGpuScene *scene, const OvGpuFrame *frame)
{
    if (!scene || !frame)
        return false;
    // The unsigned comparison refuses negative counts as well: -1 becomes 4294967295, far above
    // 1024.
    if (static_cast<uint32_t>(frame->count) > static_cast<uint32_t>(kMaxParameters))
        return false;
    // Each side may reach 4096 but not both at once: 4096 x 1953 is 7,999,488 pixels and passes,
    // 4096 x 1954 is 8,003,584 and does not.
    if (frame->width < 1 || frame->width > kMaxSide || frame->height < 1 || frame->height > kMaxSide
        || std::int64_t(frame->width) * frame->height > kMaxPixels)
        return false;
    if (!std::isfinite(frame->delta))
        return false;
    // The three arrays may be null when there are no parameters to read from them.
    return frame->count == 0 || (frame->ids && frame->values && frame->blends);
}

int32_t renderScene(OvGpuScene *scene, const OvGpuFrame *frame, double *timings)
{
    Guard guard(bridgeState().lock);
    return guarded<int32_t>(0, [&]() -> int32_t {
        if (!isValidFrame(scene, frame))
            throw SlotFailure{"Invalid GPU frame"};
        // The clock starts after the lock is held and the frame checked, so waiting for another
        // thread is not counted.
        const auto t0 = std::chrono::steady_clock::now();
        ov_begin(scene->model);
        // Entries apply in array order, so an add that follows a set of the same id builds on it.
        for (int32_t i = 0; i < frame->count; ++i)
            ov_parameter(scene->model, frame->ids[i], frame->blends[i], toFloat(frame->values[i]));
        ov_update(scene->model, toFloat(frame->delta));
        const auto t1 = std::chrono::steady_clock::now();

        // The visible bounds centred, their tighter side filling 94 % of the target.
        const double width = frame->width, height = frame->height;
        // s is pixels per model unit. Bounds 2 wide and 4 high on an 800 x 1000 target give
        // min(400, 250) x 0.94 = 235, so the model stands 940 pixels tall.
        const double s = std::fmin(width / (scene->maxX - scene->minX), height / (scene->maxY - scene->minY)) * kFitting;
        float matrix[16] = {};
        // Clip space spans 2 across the target, hence 2s over each side; in the same example 470 /
        // 800 = 0.5875 and 470 / 1000 = 0.47.
        matrix[0] = float(2.0 * s / width);
        matrix[5] = float(2.0 * s / height);
        matrix[10] = 1.0f;
        matrix[15] = 1.0f;
        // Moves the centre of the bounds to clip 0. The signs differ because the bounds hold y
        // negated while the matrix works on the model's own y: bounds of -3..1 mean a model centre
        // at y = 1, and 0.47 x 1 + (-2 x 235 / 1000) = 0.
        matrix[12] = float(-(scene->maxX + scene->minX) * s / width);
        matrix[13] = float((scene->maxY + scene->minY) * s / height);
        PuppetRenderer &renderer = *scene->renderer;
        renderer.setMvpMatrix(matrix);
        renderer.setRenderTargetSize(frame->width, frame->height);
        renderer.startFrame(frame->commandBuffer, frame->renderPass);
        const float viewport[6] = {0.0f, 0.0f, float(frame->width), float(frame->height), 0.0f, 1.0f};
        renderer.setRenderViewport(viewport);
        renderer.drawModel();
        // Two doubles in microseconds, the model update and then the recording of the draws; a
        // refused frame leaves them untouched.
        if (timings) {
            timings[0] = microsecondsBetween(t0, t1);
            timings[1] = microsecondsBetween(t1, std::chrono::steady_clock::now());
        }
        return 1;
    });
}

void destroyScene(OvGpuScene *scene)
{
    Guard guard(bridgeState().lock);
    releaseScene(scene);
}

const char *lastError()
{
    // Points into the calling thread's own string, so it must be read on the thread whose slot
    // failed and before another failure there replaces the text.
    return t_lastError.c_str();
}

// Filled by position, so the slots must follow the field order of OvGpuApi: version, padding, then
// the five functions.
constexpr OvGpuApi kTable = {1, 0, createScene, bindSceneTexture, renderScene, destroyScene, lastError};

} // namespace

extern "C" OV_EXPORT const OvGpuApi *ov_gpu_api(void)
{
    return &kTable;
}
