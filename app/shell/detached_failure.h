#pragma once

#include <exception>

namespace shell {

// Where work started and not awaited ends when it fails: a warning, and the run goes on.
void warnDetachedFailure(std::exception_ptr failure);

} // namespace shell
