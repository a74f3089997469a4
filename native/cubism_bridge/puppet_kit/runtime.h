#pragma once

#include "kit_memory.h"

namespace puppet_kit {

class NameTable;

// Process-wide state of the kit: the host's allocator and the name table.
// Not thread-safe: the host serialises every call into the kit.
class Runtime
{
public:
    static bool isStarted();
    // Installs the allocator; false when already started.
    static bool start(KitAllocator *allocator);
    // Makes the name table; names and rigs can be made afterwards.
    static void prepare();
    static bool isPrepared();
    // Releases the name table. Every rig, puppet and spring set must be gone by now.
    static void dispose();
    // Forgets the allocator; a later start() works again.
    static void stop();

    static NameTable &names();
    static KitAllocator *allocator();
};

} // namespace puppet_kit
