/*
 * Builds the tray menu, routes its clicks and shows the recording state in it. The item ids given
 * to build_tray are the strings handle_tray_menu compares, so the two must change together. The
 * recorder and the meeting item's id live in managed states with their own locks; both are copied
 * out before use, so no lock is held during a call into the recorder or the tray.
 */
#include "lib/tray_menu.hpp"

#include "lib/services.hpp"
#include "lib/shortcuts.hpp"
#include "lib/windows.hpp"

namespace lib {

void set_tray_recorder(Context& ctx, TrayRecorder recorder) {
  // Makes sure the state exists before it is filled; the empty recorder put there makes the
  // meeting item open the meetings page.
  ctx.host.states().manage(TrayRecorder{});
  auto* state = ctx.host.state<TrayRecorder>();
  std::lock_guard lock(state->mutex);
  state->value = std::move(recorder);
}

void manage_meeting_item(Context& ctx, const std::string& item_id) {
  ctx.host.states().manage(MeetingItem{item_id});
}

std::string build_tray(Context& ctx, const std::optional<std::string>& icon_png) {
  if (!icon_png || icon_png->empty()) return "bundle icon missing";
  if (!ctx.tray) return "the tray is not available";
  shell::TraySpec spec;
  spec.id = "tray";
  spec.app_id = kAppIdentifier;
  spec.tooltip = "Lettrick";
  spec.icon_png = *icon_png;
  spec.menu_on_left_click = false;
  const shell::TrayItem items[] = {
      {"open", "Open Lettrick"},
      {"assistant", "Write with AI"},
      {"chat", "Chat"},
      {"mic", "Dictate"},
      {"capture", "Capture screen area"},
      {"meeting", "Record a meeting"},
      {"", ""},
      {"settings", "Settings\u2026"},
      {"quit", "Quit Lettrick"},
  };
  for (const auto& item : items) {
    spec.menu.push_back(item);
    // Stores the id that set_tray_recording later uses to retitle the item; without it the title
    // would stay the same during a recording.
    if (item.id == "meeting") manage_meeting_item(ctx, item.id);
  }
  // Both handlers hold ctx by reference, so ctx has to outlive the tray.
  spec.on_menu = [&ctx](const std::string& id) { handle_tray_menu(ctx, id); };
  spec.on_icon = [&ctx](const shell::TrayIconEvent& e) { handle_tray_icon(ctx, e); };
  return ctx.tray->create(spec);
}

void handle_tray_menu(Context& ctx, const std::string& id) {
  if (id == "open") {
    show_window(ctx, "main");
  } else if (id == "assistant") {
    show_assistant_tab(ctx, "write");
  } else if (id == "chat") {
    show_assistant_tab(ctx, "chat");
  } else if (id == "mic") {
    handle_dictation_key(ctx, "toggle");
  } else if (id == "capture") {
    open_capture_overlay(ctx);
  } else if (id == "meeting") {
    TrayRecorder recorder;
    if (auto* state = ctx.host.state<TrayRecorder>()) {
      std::lock_guard lock(state->mutex);
      recorder = state->value;
    }
    // Both functions are tested before use because calling an empty std::function throws. With no
    // recording active, control falls through to the meetings page.
    if (recorder.is_recording && recorder.stop && recorder.is_recording()) {
      recorder.stop();
      return;
    }
    show_window(ctx, "main");
    ctx.host.emit_to("main", "navigate", "meetings");
  } else if (id == "settings") {
    show_window(ctx, "main");
    ctx.host.emit_to("main", "navigate", "settings");
  } else if (id == "quit") {
    ctx.host.exit(0);
  }
}

void handle_tray_icon(Context& ctx, const shell::TrayIconEvent& event) {
  // Acting on the release alone keeps the press and release of one click from opening the window
  // twice.
  if (event.kind == shell::TrayIconEvent::Kind::Click && event.button == shell::TrayIconEvent::Button::Left &&
      event.released)
    show_window(ctx, "main");
}

void set_tray_recording(Context& ctx, bool on) {
  // The icon's title and the item's text are updated independently: a missing title target does
  // not keep the item from changing.
  if (ctx.tray && ctx.tray->exists("tray"))
    ctx.tray->set_title("tray", on ? std::optional<std::string>("\u25CF Rec") : std::nullopt);
  if (auto* item = ctx.host.state<MeetingItem>(); item && ctx.tray) {
    std::string id;
    {
      std::lock_guard lock(item->mutex);
      id = item->value.item_id;
    }
    ctx.tray->set_item_text(id, on ? "Stop recording" : "Record a meeting");
  }
}

}  // namespace lib
