/*
 * Captures the selection by causing a copy and watching the clipboard counter for its effect. The
 * source is stored first, so its mark is returned whether or not text arrives.
 */
#include "selection/capture.hpp"

#include "selection/source.hpp"

namespace selection {

std::string strip_trailing_line_breaks(std::string text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  return text;
}

AssistantSelection take_selection(shell::Host& host, platform::Desktop& desktop,
                                  std::optional<std::uint8_t> shortcut_key, const Timer& timer) {
  auto app = foreground_source(desktop);
  // An empty result is stored too, which clears the previously remembered source.
  const std::uint64_t mark = store_source(host, app);
  if (!app) return {"", std::nullopt, mark};

  const std::int64_t start = timer.now_ms();
  for (;;) {
    bool held = desktop.modifiers_down() || (shortcut_key && desktop.key_down(*shortcut_key));
    // Keys still held could combine with the simulated Control+C.
    if (!held || timer.now_ms() - start >= 800) break;
    timer.sleep(10);
  }

  auto kept = desktop.read_clipboard_text();
  // Taken before send_copy so that a fast copy still counts as a change.
  const std::uint64_t before = desktop.clipboard_sequence();
  desktop.send_copy();

  std::string text;
  bool changed = false;
  for (int i = 0; i < 30 && !changed; ++i) {
    timer.sleep(15);
    changed = desktop.clipboard_sequence() != before;
  }
  if (changed) {
    timer.sleep(30);
    text = desktop.read_clipboard_text().value_or("");
  }
  // Comparing again also catches a copy that landed after polling ended.
  if (kept && desktop.clipboard_sequence() != before) desktop.write_clipboard_text(*kept);
  return {strip_trailing_line_breaks(std::move(text)), app->name, mark};
}

}  // namespace selection
