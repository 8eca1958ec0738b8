#pragma once
// Virtual time for the paste-back and capture sequences; each sleep is written into the fake
// desktop's log so tests see the order of things.
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/fake/desktop.hpp"
#include "selection/timer.hpp"

namespace fake {

struct VirtualTime {
  fake::FakeDesktop& desktop;
  std::int64_t now = 0;
  selection::Timer timer() {
    return {[this](int ms) {
              now += ms;
              std::lock_guard g(desktop.mutex);
              desktop.log.push_back("sleep " + std::to_string(ms));
            },
            [this] { return now; }};
  }
};

}  // namespace fake
