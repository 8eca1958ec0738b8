#pragma once
// The watcher: takes each new clipboard text into the history, one look every 700 ms.
#include <cstdint>
#include <filesystem>
#include <functional>

#include "platform/desktop.hpp"
#include "shell/host.hpp"

namespace clipboard_history {

inline constexpr int kCycleMs = 700;

// What the watcher remembers between cycles. The clipboard is read only when its change counter
// moved since the last successful read, on the first cycle, and on the first cycle after
// recording was off (or the history empty), so an unchanged clipboard costs no request to its
// owner. A read that fails is tried again on the next cycles.
struct Watch {
  bool must_read = true;
  std::uint64_t read_at = 0;  // the change counter at the last read
};

// One cycle, without its sleep. The clipboard is read without the history's lock.
void watch_cycle(shell::Host& host, platform::Desktop& desktop, Watch& watch,
                 const std::function<std::uint64_t()>& clock);

// Starts the watcher on a thread of its own for the life of the process, which first loads the
// history file at `path` into the state (saving in the background); false when the thread cannot
// be started.
bool start_watcher(shell::Host& host, platform::Desktop& desktop, std::filesystem::path path);

}  // namespace clipboard_history
