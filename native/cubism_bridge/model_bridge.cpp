// The model entry points: create a puppet from rig and spring bytes, pose it, deform it and
// hand out its drawables in place.

#include "orvessa_cubism_core.h"

#include "bridge_state.h"
#include "model_handle.h"
#include "puppet_kit/name_table.h"
#include "puppet_kit/puppet.h"
#include "puppet_kit/rig.h"
#include "puppet_kit/runtime.h"
#include "puppet_kit/springs.h"

#include <cmath>
#include <new>

using namespace puppet_kit;

namespace {

using cubism_bridge::bridgeState;

// Length limits in bytes, both ends allowed; ov_create checks them before it touches the kit.
constexpr std::uint32_t kMinMocLength = 4;
constexpr std::uint32_t kMaxMocLength = 64u * 1024u * 1024u;
// Longest step the springs get in one ov_update; a dt of 0.2 after a stall is cut to 0.05.
constexpr float kMaxPhysicsStep = 0.05f;

using Guard = std::lock_guard<std::recursive_mutex>;

// Stops the kit once nothing uses it; the next ov_create starts it again.
void stopKitWhenIdle()
{
    // Call with the bridge lock held, so that no model can appear between the test and the stop.
    if (bridgeState().liveModels == 0 && Runtime::isStarted()) {
        Runtime::dispose();
        Runtime::stop();
    }
}

// The puppet was made by the rig and is handed back to it, so the rig goes last. After a failed
// create some or all of the three may be null.
void releaseParts(Rig *rig, Puppet *puppet, Springs *springs)
{
    Springs::destroy(springs);
    if (rig)
        rig->destroyPuppet(puppet);
    Rig::destroy(rig);
}

// Needs the lock held and the kit prepared. The pointers are declared outside the try so that
// every way of failing reaches the same clean-up with whatever was built so far.
OvModel *createLocked(const uint8_t *moc, uint32_t mocLength, const uint8_t *physics, int32_t physicsLength)
{
    Rig *rig = nullptr;
    Puppet *puppet = nullptr;
    Springs *springs = nullptr;
    OvModel *model = nullptr;
    try {
        rig = Rig::create(moc, mocLength, true);
        if (rig)
            puppet = rig->createPuppet();
        // Puppets with offscreens or extended blending are refused here, before a handle is made
        // for them.
        if (puppet && puppet->offscreenCount() == 0 && !puppet->usesExtendedBlending()) {
            model = new OvModel;
            // A spring file that does not follow its schema refuses the model as a whole,
            // rather than bringing up a character whose hair silently never moves.
            if (physicsLength > 0 && physics)
                springs = Springs::create(physics, static_cast<std::size_t>(physicsLength));
            // A length of 0 or less means a model without springs. A positive length with a null
            // pointer leaves springs null and is refused, just like a spring file that fails to
            // load.
            if (physicsLength <= 0 || springs) {
                model->rig = rig;
                model->puppet = puppet;
                model->springs = springs;
                ++bridgeState().liveModels;
                // This saved pose is what ov_begin goes back to. The first update follows at once,
                // so meshes can be read before the first ov_update.
                puppet->saveParameters();
                puppet->update();
                return model;
            }
        }
    } catch (...) {
        // Out of memory inside the kit: refuse like any other bad input.
    }
    // The handle only holds plain pointers, so deleting it frees none of the parts; releaseParts
    // does that.
    delete model;
    releaseParts(rig, puppet, springs);
    return nullptr;
}

} // namespace

extern "C" {

OV_EXPORT int32_t ov_available(void)
{
    return 1;
}

OV_EXPORT OvModel *ov_create(const uint8_t *moc, uint32_t mocLength, const uint8_t *physics, int32_t physicsLength)
{
    Guard guard(bridgeState().lock);
    // Bad arguments are turned away before the kit is started, so there is nothing to undo.
    if (!moc || mocLength < kMinMocLength || mocLength > kMaxMocLength)
        return nullptr;
    if (!Runtime::isStarted()) {
        Runtime::start(&bridgeState().allocator);
        try {
            Runtime::prepare();
        } catch (...) {
            // Left unprepared; the refusal below stops the kit again.
        }
    }
    OvModel *model = Runtime::isPrepared() ? createLocked(moc, mocLength, physics, physicsLength) : nullptr;
    // This call may have started the kit just for a model that was then refused; with no other
    // model alive it is stopped again.
    if (!model)
        stopKitWhenIdle();
    return model;
}

OV_EXPORT void ov_destroy(OvModel *model)
{
    Guard guard(bridgeState().lock);
    if (!model)
        return;
    // The parts go back while the model still counts as live; the kit they belong to may be
    // stopped only after that.
    releaseParts(model->rig, model->puppet, model->springs);
    delete model;
    --bridgeState().liveModels;
    stopKitWhenIdle();
}

// Starts a frame: restore the saved pose, then apply ov_parameter calls, then ov_update. Without
// the restore, add and multiply blends would pile up from frame to frame.
OV_EXPORT void ov_begin(OvModel *model)
{
    Guard guard(bridgeState().lock);
    if (model)
        model->puppet->loadParameters();
}

OV_EXPORT void ov_parameter(OvModel *model, const char *id, int32_t blend, float value)
{
    Guard guard(bridgeState().lock);
    if (!model || !id || !std::isfinite(value))
        return;
    const Name *name = nullptr;
    try {
        // An empty or overlong id gives a null name, for which parameterIndex returns -1, so it
        // ends as an unknown parameter does.
        name = Runtime::names().intern(id);
    } catch (...) {
        return;
    }
    Puppet &puppet = *model->puppet;
    const int index = puppet.parameterIndex(name);
    if (index < 0)
        return;
    // A high half of 1 marks a weighted set, with the weight in the low half: 0x1FFFF is weight 1,
    // 0x18000 is 32768 / 65535, about 0.5, and 0x10000 leaves the value alone. A code that matches
    // no case is a plain set.
    const auto code = static_cast<std::uint32_t>(blend);
    if ((code >> 16) == 1)
        puppet.setParameterValue(index, value, static_cast<float>(code & 0xFFFFu) / 65535.0f);
    else if (code == OV_BLEND_MULTIPLY)
        puppet.multiplyParameterValue(index, value);
    else if (code == OV_BLEND_ADD)
        puppet.addParameterValue(index, value);
    else
        puppet.setParameterValue(index, value);
}

OV_EXPORT void ov_update(OvModel *model, float dt)
{
    Guard guard(bridgeState().lock);
    if (!model)
        return;
    // Springs run ahead of the puppet's update, so that what they change in the pose shows in this
    // frame's meshes.
    if (model->springs) {
        float step = dt;
        // Written as a negated test so that NaN, like zero and negative steps, becomes 0.
        if (!(step > 0.0f))
            step = 0.0f;
        else if (step > kMaxPhysicsStep)
            step = kMaxPhysicsStep;
        model->springs->evaluate(*model->puppet, step);
    }
    // Cleared right before the update, so the change flags tell what this one call changed.
    model->puppet->resetDynamicFlags();
    model->puppet->update();
}

OV_EXPORT int32_t ov_mesh_count(OvModel *model)
{
    Guard guard(bridgeState().lock);
    return model ? model->puppet->drawableCount() : 0;
}

// The pointers written to the mesh lead into the model's own arrays: they end with ov_destroy, and
// a later ov_update rewrites the positions behind them.
OV_EXPORT int32_t ov_mesh(OvModel *model, int32_t index, NativeMesh *mesh)
{
    Guard guard(bridgeState().lock);
    if (!model || !mesh || index < 0 || index >= model->puppet->drawableCount())
        return 0;
    const Puppet &puppet = *model->puppet;
    // Field by field, so the padding at bytes 36..39 stays as the caller left it.
    mesh->vertexCount = static_cast<uint32_t>(puppet.vertexCount(index));
    mesh->indexCount = static_cast<uint32_t>(puppet.indexCount(index));
    mesh->textureIndex = puppet.textureIndex(index);
    mesh->renderOrder = puppet.renderOrders()[index];
    mesh->constantFlags = puppet.constantFlagsArray()[index];
    mesh->visible = (puppet.dynamicFlags(index) & Puppet::Visible) ? 1u : 0u;
    mesh->maskCount = puppet.maskCount(index);
    mesh->vertexPositionsChanged = (puppet.dynamicFlags(index) & Puppet::VertexPositionsChanged) ? 1u : 0u;
    mesh->opacity = puppet.opacity(index);
    mesh->positions = puppet.positions(index);
    mesh->uvs = puppet.uvs(index);
    mesh->indices = puppet.indices(index);
    mesh->masks = puppet.masks(index);
    const float *multiply = puppet.multiplyColor(index);
    const float *screen = puppet.screenColor(index);
    for (int c = 0; c < 4; ++c) {
        mesh->multiplyColor[c] = multiply[c];
        mesh->screenColor[c] = screen[c];
    }
    return 1;
}

OV_EXPORT int32_t ov_meshes(OvModel *model, NativeMesh *meshes, int32_t count)
{
    Guard guard(bridgeState().lock);
    // The count must match exactly, since the caller's array is filled to its end.
    if (!model || !meshes || count != model->puppet->drawableCount())
        return 0;
    for (int32_t i = 0; i < count; ++i) {
        // ov_mesh takes the lock again on the same thread, which works because the mutex is
        // recursive.
        if (!ov_mesh(model, i, meshes + i))
            return 0;
    }
    return 1;
}

OV_EXPORT int32_t ov_debug_probe(OvKitProbe *probe)
{
    Guard guard(bridgeState().lock);
    if (!probe)
        return 0;
    probe->liveModels = bridgeState().liveModels;
    probe->kitStarted = Runtime::isStarted() ? 1 : 0;
    probe->kitPrepared = Runtime::isPrepared() ? 1 : 0;
    probe->liveRenderers = bridgeState().liveRenderers;
    probe->liveAllocations = bridgeState().allocator.liveBlocks();
    probe->totalAllocations = bridgeState().allocator.totalBlocks();
    return 1;
}

} // extern "C"
