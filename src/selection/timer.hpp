#pragma once
#include <cstdint>
#include <functional>

namespace selection {

// Sleeping and the monotonic clock, replaceable in tests.
struct Timer {
  std::function<void(int ms)> sleep;
  std::function<std::int64_t()> now_ms;
};

Timer real_timer();

}  // namespace selection
