#pragma once

#include "orvessa_cubism_core.h"

namespace puppet_kit {
class Puppet;
class Rig;
class Springs;
} // namespace puppet_kit

// What an OvModel handle holds: the rig, the puppet made from it and its springs (or none).
struct OvModel
{
    puppet_kit::Rig *rig = nullptr;
    puppet_kit::Puppet *puppet = nullptr;
    puppet_kit::Springs *springs = nullptr;
};
