#pragma once

#include "providers/llm_client.h"

#include <chrono>

namespace test_support {

// Chat-client limits short enough for tests; a test that needs one to pass shortens it further.
inline providers::LlmTimings quickTimings()
{
    providers::LlmTimings timings;
    timings.turn = std::chrono::milliseconds(15000);
    timings.head = std::chrono::milliseconds(5000);
    timings.chunk = std::chrono::milliseconds(5000);
    timings.dashboard = std::chrono::milliseconds(5000);
    timings.failureBody = std::chrono::milliseconds(5000);
    timings.deepseekJson = std::chrono::milliseconds(5000);
    timings.demoPace = std::chrono::milliseconds(1);
    return timings;
}

} // namespace test_support
