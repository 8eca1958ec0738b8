/*
 * Holds the single remembered source application in host state, guarded by a mutex and paired with
 * a mark. The window in front becomes an entry, storing it decides whether the mark moves on, and
 * readers get copies made under the lock. Comparing an earlier mark with the current one therefore
 * shows whether the source was replaced in between.
 */
#include "selection/source.hpp"

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/utf8.hpp"
#include "selection/timer.hpp"

namespace selection {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

std::string display_name(std::string_view title) {
  // Cut to 255 UTF-16 units; a character whose second unit falls beyond the cut leaves an
  // unpaired surrogate, which reads as U+FFFD.
  std::vector<char32_t> cut;
  // With 254 units used, an emoji needs 2 and would reach 256, so U+FFFD takes the last unit; at
  // exactly 255 nothing is added.
  int units = 0;
  for (char32_t cp : platform::utf8::decode(title)) {
    int need = cp >= 0x10000 ? 2 : 1;
    if (units + need > 255) {
      if (units < 255) cut.push_back(kReplacement);
      break;
    }
    cut.push_back(cp);
    units += need;
  }
  // The last " - " wins: "a - b - Editor" gives "Editor", and a title without one is kept whole.
  std::size_t start = 0;
  for (std::size_t i = 0; i + 3 <= cut.size(); ++i)
    if (cut[i] == ' ' && cut[i + 1] == '-' && cut[i + 2] == ' ') start = i + 3;
  // Stays true for an empty remainder, so "Notes - " yields "the app".
  bool blank = true;
  std::string name;
  for (std::size_t i = start; i < cut.size(); ++i) {
    blank = blank && platform::utf8::is_white_space(cut[i]);
    platform::utf8::append(name, cut[i]);
  }
  return blank ? "the app" : name;
}

std::optional<SourceApp> foreground_source(platform::Desktop& desktop) {
  platform::WindowId w = desktop.foreground_window();
  if (!w) return std::nullopt;
  auto pid = desktop.window_pid(w);
  // Our own window is never a source, but a window whose pid is unknown is accepted.
  if (pid && *pid == desktop.own_pid()) return std::nullopt;
  return SourceApp{display_name(desktop.window_title(w)), w};
}

std::uint64_t store_source(shell::Host& host, std::optional<SourceApp> app) {
  auto* state = host.state<Source>();
  if (!state) return 0;
  std::lock_guard lock(state->mutex);
  auto& current = state->value.app;
  // Must be computed before app is moved from. Storing nothing twice still advances the mark, as
  // both sides need a window to match.
  bool same_window = current && app && current->window == app->window;
  current = std::move(app);
  // The same window remembered again (its title may have changed) is still the same source.
  return same_window ? state->value.mark : ++state->value.mark;
}

RememberedSource remembered_source_with_mark(shell::Host& host) {
  auto* state = host.state<Source>();
  if (!state) return {};
  std::lock_guard lock(state->mutex);
  // Copied under one lock so the app and mark belong together.
  return {state->value.app, state->value.mark};
}

std::optional<SourceApp> remembered_source(shell::Host& host) {
  auto* state = host.state<Source>();
  if (!state) return std::nullopt;
  std::lock_guard lock(state->mutex);
  return state->value.app;
}

void remember_source_app(shell::Host& host, platform::Desktop& desktop) {
  store_source(host, foreground_source(desktop));
}

Timer real_timer() {
  return Timer{
      [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); },
      [] {
        // A steady clock keeps measured waits unaffected by system time changes.
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
      },
  };
}

}  // namespace selection
