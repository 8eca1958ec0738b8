#include "clipboard_history/watcher.hpp"

#include <pthread.h>

#include <chrono>
#include <system_error>
#include <thread>

#include "clipboard_history/history.hpp"
#include "platform/utf8.hpp"

namespace clipboard_history {

void watch_cycle(shell::Host& host, platform::Desktop& desktop, Watch& watch,
                 const std::function<std::uint64_t()>& clock) {
  auto* state = host.state<State>();
  if (!state) return;
  {
    std::lock_guard lock(state->mutex);
    if (!state->value.history || !state->value.history->enabled) {
      watch.must_read = true;
      return;
    }
  }
  // Without a way to see every copy (no XFixes, an owner that gives no time), read every cycle.
  const std::uint64_t counter = desktop.clipboard_sequence();
  if (!watch.must_read && counter == watch.read_at && desktop.clipboard_changes_seen()) return;

  using Status = platform::ClipboardRead::Result;
  platform::ClipboardRead got = desktop.read_clipboard(kMaxItemBytes, true);
  // A failed read (a busy owner, a lost answer) leaves the change unseen: tried again next cycle.
  if (got.status == Status::failed) return;
  watch.must_read = false;
  watch.read_at = counter;
  if (got.status != Status::text) return;
  const std::string clean = platform::utf8::lossy(got.text);
  const std::string text(platform::utf8::trim(clean));
  if (text.empty() || text.size() > kMaxItemBytes) return;

  std::lock_guard lock(state->mutex);
  if (!state->value.history) return;
  const std::uint64_t id = clock();
  const std::uint64_t created_at = clock();
  if (take_in(*state->value.history, text, id, created_at)) save_history(*state->value.history);
}

bool start_watcher(shell::Host& host, platform::Desktop& desktop, std::filesystem::path path) {
  try {
    std::thread([&host, &desktop, path = std::move(path)] {
      pthread_setname_np(pthread_self(), "clipboard-watch");
      load_into_state(host, path, true);
      Watch watch;
      for (;;) {
        watch_cycle(host, desktop, watch, wall_clock_ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(kCycleMs));
      }
    }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace clipboard_history
