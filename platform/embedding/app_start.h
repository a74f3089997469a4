#pragma once

namespace platform {

// What App's entry returns when the user chose at start-up not to go on (rather than set damaged
// preferences aside): the runner then ends without a message of its own.
inline constexpr int kAppStartDeclined = 5;

} // namespace platform
