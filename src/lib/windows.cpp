/*
 * Shows the program's windows and hands them what they need on opening. The assistant is reached
 * by two ways, a chosen tab or a captured selection, and both end in show_window, which does
 * nothing for a label without a window.
 */
#include "lib/windows.hpp"

#include "platform/desktop.hpp"
#include "selection/capture.hpp"
#include "selection/source.hpp"

namespace lib {

void show_window(Context& ctx, const std::string& label) {
  auto& host = ctx.host;
  if (!host.has_window(label)) return;
  if (label == "assistant") {
    host.set_visible_on_all_workspaces(label, true);
    host.set_always_on_top(label, true);
  }
  host.show(label);
  host.unminimize(label);
  host.focus(label);
}

void show_assistant_tab(Context& ctx, const std::string& tab) {
  auto& host = ctx.host;
  host.emit_to("assistant", "assistant-tab", tab);
  if (host.has_window("assistant")) {
    auto visible = host.is_visible("assistant");
    // An unknown visibility counts as hidden and centres the window; one already on screen stays
    // where the user put it.
    if (!visible || !*visible) host.center("assistant");
  }
  show_window(ctx, "assistant");
}

shell::WindowConfig capture_window_config() {
  shell::WindowConfig c;
  c.label = "capture";
  c.url = "index.html#capture";
  c.fullscreen = true;
  c.transparent = true;
  c.decorations = false;
  c.always_on_top = true;
  c.skip_taskbar = true;
  c.visible_on_all_workspaces = true;
  // Created hidden, so that open_capture_overlay can set the workspaces before the overlay
  // appears.
  c.visible = false;
  return c;
}

void open_capture_overlay(Context& ctx) {
  auto& host = ctx.host;
  host.hide("mic");
  if (!host.has_window("capture") && !host.create_window(capture_window_config())) return;
  host.set_visible_on_all_workspaces("capture", true);
  host.show("capture");
  host.focus("capture");
}

void capture_selection(Context& ctx, std::optional<std::uint8_t> shortcut_key) {
  selection::AssistantSelection got;
  if (ctx.platform.desktop) {
    // Has to come before show_window: that call gives the assistant the focus, and a synthesised
    // copy goes to whichever window has the keyboard.
    got = selection::take_selection(ctx.host, *ctx.platform.desktop, shortcut_key, selection::real_timer());
  } else {
    got.source_mark = selection::store_source(ctx.host, std::nullopt);
  }
  // "sourceMark" comes back with `insert_text`, which then pastes only into this capture's source.
  shell::Json payload = {{"text", got.text},
                         {"source", got.source ? shell::Json(*got.source) : shell::Json(nullptr)},
                         {"needsPermission", false},
                         {"sourceMark", got.source_mark}};
  ctx.host.emit_to("assistant", "assistant-selection", payload);
  ctx.host.emit_to("assistant", "assistant-tab", "write");
  // Centres even a visible assistant, unlike show_assistant_tab.
  if (ctx.host.has_window("assistant")) ctx.host.center("assistant");
  show_window(ctx, "assistant");
}

}  // namespace lib
