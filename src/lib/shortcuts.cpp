/*
 * Keeps the table of global hotkeys and turns their presses into window actions. Hotkeys enter the
 * table once the desktop has accepted them, and a press is matched back to its kind through the
 * same table, so a hotkey missing from it does nothing. One lock guards the table and the pause
 * flag together. Dictation and clipboard presses record the source application before showing a
 * window, while the assistant leaves that to capture_selection on a spawned task.
 */
#include "lib/shortcuts.hpp"

#include <chrono>
#include <cstdio>
#include <optional>

#include "lib/windows.hpp"
#include "selection/source.hpp"

namespace lib {

// The kinds are spelled out again in is_kind and in the branches of handle_global_shortcut, so a
// new kind has to be added in all three places.
const DefaultShortcut kDefaultShortcuts[4] = {
    {"assistant", "CommandOrControl+Shift+Space"},
    {"dictation", "CommandOrControl+Shift+M"},
    {"capture", "CommandOrControl+Shift+Alt+4"},
    {"clipboard", "CommandOrControl+Shift+V"},
};

namespace {

bool is_kind(const std::string& kind) {
  return kind == "assistant" || kind == "dictation" || kind == "capture" || kind == "clipboard";
}

void remember_source(Context& ctx) {
  if (ctx.platform.desktop)
    selection::remember_source_app(ctx.host, *ctx.platform.desktop);
  else
    selection::store_source(ctx.host, std::nullopt);
}

std::int64_t monotonic_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Whether the assistant just hid because a shortcut's grab took its focus.
bool hidden_by_grab(Context& ctx) {
  // Reading the mark also clears it, so one focus loss explains at most one press. With a loss at
  // 10000 ms, a press at 10120 is 120 ms later and counts as recent; one at 10500 is exactly 500
  // ms later and does not.
  auto* loss = ctx.host.state<AssistantFocusLoss>();
  if (!loss) return false;
  std::lock_guard lock(loss->mutex);
  bool recent = loss->value.at_ms >= 0 && monotonic_ms() - loss->value.at_ms < kGrabFocusLossMs;
  loss->value.at_ms = -1;
  return recent;
}

// Takes the table's hotkeys back from the desktop after a pause. Caller holds the state's lock.
void resume_locked(Context& ctx, Shortcuts& s) {
  // ctx.shortcuts is used below without a null check: both callers return early when it is null.
  // One failed hotkey does not stop the rest from being registered.
  if (!s.paused) return;
  s.paused = false;
  for (const auto& [kind, hotkey] : s.table) {
    auto error = ctx.shortcuts->register_hotkey(hotkey);
    if (!error.empty()) {
      std::fprintf(stderr, "could not register %s again: %s\n", kind.c_str(), error.c_str());
      std::fflush(stderr);
    }
  }
}

}  // namespace

void note_assistant_focus_loss(Context& ctx) {
  ctx.host.states().manage(AssistantFocusLoss{});
  auto* loss = ctx.host.state<AssistantFocusLoss>();
  std::lock_guard lock(loss->mutex);
  // Written through the state under its lock, because hidden_by_grab may read and reset the same
  // value.
  loss->value.at_ms = monotonic_ms();
}

void register_default_shortcuts(Context& ctx) {
  auto* state = ctx.host.state<Shortcuts>();
  if (!state) return;
  std::lock_guard lock(state->mutex);
  for (const auto& d : kDefaultShortcuts) {
    auto hotkey = shell::parse_accelerator(d.accelerator);
    if (!hotkey) continue;
    std::string error = ctx.shortcuts ? ctx.shortcuts->register_hotkey(*hotkey) : "global shortcuts are not available";
    if (error.empty()) {
      state->value.table[d.kind] = *hotkey;
    } else {
      std::fprintf(stderr, "could not register %s: %s\n", d.kind, error.c_str());
      std::fflush(stderr);
    }
  }
}

shell::Reply set_shortcut(Context& ctx, const std::string& kind, const std::string& accelerator) {
  using shell::Reply;
  if (!is_kind(kind)) return Reply::error("Unknown shortcut " + kind);
  auto hotkey = shell::parse_accelerator(accelerator);
  if (!hotkey) return Reply::error(accelerator + " is not a valid shortcut");
  auto* state = ctx.host.state<Shortcuts>();
  if (!state) return Reply::error("Shortcut state is unavailable");
  if (!ctx.shortcuts) return Reply::error("Global shortcuts are not available on this desktop");

  std::lock_guard lock(state->mutex);
  resume_locked(ctx, state->value);
  auto& table = state->value.table;
  // Conflicts are looked for before anything is released, so asking for a hotkey that another kind
  // holds leaves both registrations as they were.
  for (const auto& [other, held] : table)
    if (other != kind && held == *hotkey) return Reply::error("That shortcut is already used by Lettrick");
  auto own = table.find(kind);
  if (own != table.end() && own->second == *hotkey) return Reply::null();
  std::optional<shell::Hotkey> old;
  if (own != table.end()) {
    old = own->second;
    ctx.shortcuts->unregister_hotkey(*old);
  }
  std::string error = ctx.shortcuts->register_hotkey(*hotkey);
  if (!error.empty()) {
    // The old hotkey was released above, so a refusal has to claim it again; the table still lists
    // it, being written only after success.
    if (old) ctx.shortcuts->register_hotkey(*old);
    return Reply::error("Another app is using that shortcut (" + error + ")");
  }
  table[kind] = *hotkey;
  return Reply::null();
}

shell::Reply pause_shortcuts(Context& ctx, bool paused) {
  auto* state = ctx.host.state<Shortcuts>();
  if (!state) return shell::Reply::error("Shortcut state is unavailable");
  if (!ctx.shortcuts) return shell::Reply::null();
  std::lock_guard lock(state->mutex);
  if (!paused) {
    resume_locked(ctx, state->value);
  } else if (!state->value.paused) {
    // The table keeps its entries, since resume_locked needs them to register again. The flag
    // check above keeps a second pause from releasing the hotkeys twice.
    for (const auto& [kind, hotkey] : state->value.table) ctx.shortcuts->unregister_hotkey(hotkey);
    state->value.paused = true;
  }
  return shell::Reply::null();
}

void handle_global_shortcut(Context& ctx, const shell::Hotkey& hotkey, shell::ShortcutState state) {
  auto* shortcuts = ctx.host.state<Shortcuts>();
  if (!shortcuts) return;
  std::string kind;
  {
    // The lock covers only the lookup. The actions below run without it, so slow window work does
    // not hold up set_shortcut or pause_shortcuts.
    std::lock_guard lock(shortcuts->mutex);
    if (shortcuts->value.paused) return;
    for (const auto& [k, h] : shortcuts->value.table)
      if (h == hotkey) kind = k;
  }
  if (kind.empty()) return;

  if (state == shell::ShortcutState::Released) {
    // Dictation is the one kind that cares how long its key is held; the others act on the press
    // alone.
    if (kind == "dictation") handle_dictation_key(ctx, "up");
    return;
  }
  auto& host = ctx.host;
  if (kind == "capture") {
    open_capture_overlay(ctx);
  } else if (kind == "dictation") {
    handle_dictation_key(ctx, "down");
  } else if (kind == "clipboard") {
    remember_source(ctx);
    if (host.has_window("clipboard")) {
      host.set_visible_on_all_workspaces("clipboard", true);
      host.show("clipboard");
      host.focus("clipboard");
    }
  } else if (kind == "assistant") {
    if (!host.has_window("assistant")) return;
    auto visible = host.is_visible("assistant");
    // A press toggles the assistant. Without the second test, a press meant to close it would find
    // it already hidden by the grab and open it again.
    if ((visible && *visible) || hidden_by_grab(ctx)) {
      host.hide("assistant");
      return;
    }
    // Copied out because the task may run after the hotkey reference has ended.
    std::uint8_t key = hotkey.key;
    host.spawn_task([&ctx, key] { capture_selection(ctx, key); });
  }
}

void handle_dictation_key(Context& ctx, const std::string& action) {
  // "up" keeps the source recorded at "down", as the microphone window has been shown in between.
  if (action == "toggle" || action == "down") remember_source(ctx);
  auto& host = ctx.host;
  if (!host.has_window("mic")) return;
  host.set_visible_on_all_workspaces("mic", true);
  host.set_always_on_top("mic", true);
  host.show("mic");
  host.emit_to("mic", "dictation-key", action);
}

}  // namespace lib
