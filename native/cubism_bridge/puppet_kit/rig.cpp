#include "rig.h"

#include "puppet.h"
#include "rig_format.h"

#include <cstring>
#include <memory>

namespace puppet_kit {

namespace {

struct AlignedCopyDeleter
{
    void operator()(std::uint8_t *block) const noexcept { kitDeallocateAligned(block); }
};

} // namespace

Rig *Rig::create(const void *bytes, std::size_t length, bool checkConsistency)
{
    if (!bytes || length < rig_format::kHeaderSize)
        return nullptr;
    // The check runs on our own copy, so a caller that rewrites its buffer meanwhile cannot
    // slip unchecked values past it.
    std::unique_ptr<std::uint8_t, AlignedCopyDeleter> copy(
        static_cast<std::uint8_t *>(kitAllocateAligned(length, 64)));
    std::memcpy(copy.get(), bytes, length);

    Rig *rig = kitNew<Rig>();
    try {
        if (readRig(copy.get(), length, checkConsistency, rig->m_data))
            return rig;
    } catch (...) {
        kitDelete(rig);
        throw;
    }
    kitDelete(rig);
    return nullptr;
}

void Rig::destroy(Rig *rig) noexcept
{
    kitDelete(rig);
}

Puppet *Rig::createPuppet() const
{
    return kitNew<Puppet>(*this);
}

void Rig::destroyPuppet(Puppet *puppet) const noexcept
{
    if (puppet && &puppet->rig() == this)
        kitDelete(puppet);
}

} // namespace puppet_kit
