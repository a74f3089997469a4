#pragma once

namespace games {

class MiralenRuntime;
struct ScriptThread;

// Runs the statement at that position of the thread's sprite's blocks (the thread's next block is
// already the one after it); true when the thread gives up the rest of the tick. Unknown opcodes
// do nothing.
bool executeStatement(MiralenRuntime &runtime, ScriptThread &thread, int block);

} // namespace games
