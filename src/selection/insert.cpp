/*
 * Pastes by borrowing the clipboard, checking the remembered source and its mark before touching
 * anything.
 */
#include "selection/insert.hpp"

#include "selection/source.hpp"

namespace selection {

std::optional<std::string> paste_back(shell::Host& host, platform::Desktop& desktop, const PasteBack& how,
                                      const Timer& timer) {
  auto [app, mark] = remembered_source_with_mark(host);
  if (!app) return how.no_source;
  if (how.source_mark && *how.source_mark != mark) return how.replaced;

  auto kept = desktop.read_clipboard_text();
  std::string error = desktop.write_clipboard_text(how.text);
  if (!error.empty()) return error;

  host.hide(how.hide_window);
  timer.sleep(how.after_hide_ms);

  // On this return the new text stays on the clipboard and our window stays hidden.
  if (!desktop.window_exists(app->window) || !desktop.activate(app->window)) {
    std::string reply = how.gone;
    if (auto at = reply.find("{name}"); at != std::string::npos) reply.replace(at, 6, app->name);
    return reply;
  }
  timer.sleep(how.after_front_ms);
  desktop.send_paste();
  // The target fetches the clipboard after the keys reach it, so restoring without this pause
  // could paste the old text.
  timer.sleep(how.after_paste_ms);
  if (kept) desktop.write_clipboard_text(*kept);
  return std::nullopt;
}

}  // namespace selection
