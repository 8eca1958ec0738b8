/*
 * Carries out the window, alarm, capture and text insertion commands, and holds the callbacks the
 * shell uses for setup and window events. Each handler turns its arguments into calls on the host
 * or the platform and answers null on success or an error text. Windows are shown and hidden by
 * label, and a close request also ends in a hide. Handlers refer to the shared context, which must
 * stay alive as long as the router can call them.
 */
#include <chrono>
#include <thread>

#include "lib/commands.hpp"
#include "lib/shortcuts.hpp"
#include "lib/tray_menu.hpp"
#include "lib/windows.hpp"
#include "platform/desktop.hpp"
#include "selection/insert.hpp"
#include "selection/source.hpp"
#include "shell/assets.hpp"

namespace lib {
namespace {

using shell::Reply;

// A label outside this list does nothing and still replies null, so the page sees no error.
Reply open_window(Context& ctx, const std::string& label) {
  if (label == "main") {
    show_window(ctx, "main");
  } else if (label == "assistant") {
    show_assistant_tab(ctx, "write");
  } else if (label == "chat") {
    show_assistant_tab(ctx, "chat");
  } else if (label == "capture") {
    open_capture_overlay(ctx);
  } else if (label == "clipboard") {
    // The source app is noted before the clipboard window is shown and focused, because after that
    // the app in front would be this program. Without a desktop, nullopt is stored so that no
    // earlier source is left in place.
    if (ctx.platform.desktop)
      selection::remember_source_app(ctx.host, *ctx.platform.desktop);
    else
      selection::store_source(ctx.host, std::nullopt);
    ctx.host.show("clipboard");
    ctx.host.focus("clipboard");
  }
  return Reply::null();
}

Reply show_alarm(Context& ctx, const Json& payload) {
  auto& host = ctx.host;
  // Without an alarm window the payload is dropped and the reply is still null.
  if (!host.has_window("alarm")) return Reply::null();
  // The width is divided by the scale to get the units of the position: 3840 at scale 2 gives
  // 1920, so x is 1520 and the window starts 400 from the right edge. The scale test prevents a
  // division by zero; with no usable monitor the window stays where it was.
  if (auto monitor = host.primary_monitor(); monitor && monitor->scale > 0) {
    int x = static_cast<int>(monitor->width / monitor->scale) - 400;
    host.set_position("alarm", shell::Point{x, 40});
  }
  host.show("alarm");
  host.focus("alarm");
  host.emit_to("alarm", "alarm", payload);
  return Reply::null();
}

Reply capture_rect(Context& ctx, std::uint32_t width, std::uint32_t height) {
  // Both ends are included: 4 and 20000 pass, 3 and 20001 do not. A refused size returns before
  // the hide, so the capture window stays as it is.
  auto within = [](std::uint32_t v) { return v >= 4 && v <= 20000; };
  if (!within(width) || !within(height)) return Reply::error("Invalid capture area");
  ctx.host.hide("capture");
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  return Reply::error("Custom area capture is currently available on macOS only");
}

Reply capture_fullscreen(Context& ctx) {
  ctx.host.hide("capture");
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  return Reply::error("Full-screen capture is currently available on macOS only");
}

// `sourceMark` is not in the command table, so decoding has not checked it and it is read through
// raw(). If it is absent, negative or of another type, source_mark keeps its default and the call
// goes on.
Reply insert_text(Context& ctx, const Args& args) {
  if (!ctx.platform.desktop) return Reply::error("Text insertion is not available on this desktop");
  selection::PasteBack how;
  how.text = args.str("text");
  // The assistant sends back the mark of the capture its text came from.
  if (auto mark = args.raw().find("sourceMark"); mark != args.raw().end() && mark->is_number_unsigned())
    how.source_mark = mark->get<std::uint64_t>();
  how.replaced = "Another app was used with Lettrick since this text was selected. Use Copy instead.";
  how.no_source = "Open the assistant from another app to replace text there.";
  how.gone = "{name} is not open any more. The text is on the clipboard.";
  how.hide_window = "assistant";
  // Pauses in milliseconds between the steps of the paste. The command runs as a pool task, so
  // they do not hold up the main thread.
  how.after_hide_ms = 60;
  how.after_front_ms = 220;
  how.after_paste_ms = 450;
  // Here a value means failure: it holds the text to show, and nullopt means the paste went
  // through.
  auto error = selection::paste_back(ctx.host, *ctx.platform.desktop, how, selection::real_timer());
  return error ? Reply::error(*error) : Reply::null();
}

// The embedded icon is stored compressed, so it is decoded before use. A build without it gives
// nullopt, which setup_app passes on to the tray.
std::optional<std::string> app_icon() {
  const shell::Asset* icon = shell::find_asset(shell::embedded_assets(), "/icon.png");
  if (!icon) return std::nullopt;
  return shell::brotli_decode(icon->data, icon->size);
}

}  // namespace

void register_shell_commands(Router& router, Context& ctx) {
  router.bind("set_shortcut", [&ctx](const Args& a, const Caller&) {
    return set_shortcut(ctx, a.str("kind"), a.str("accelerator"));
  });
  router.bind("pause_shortcuts", [&ctx](const Args& a, const Caller&) { return pause_shortcuts(ctx, a.boolean("paused")); });
  router.bind("set_mic_visible", [&ctx](const Args& a, const Caller&) {
    if (a.boolean("visible"))
      ctx.host.show("mic");
    else
      ctx.host.hide("mic");
    return Reply::null();
  });
  router.bind("open_window", [&ctx](const Args& a, const Caller&) { return open_window(ctx, a.str("label")); });
  router.bind("send_to_assistant", [&ctx](const Args& a, const Caller&) {
    ctx.host.emit_to("assistant", "assistant-text", a.str("text"));
    show_assistant_tab(ctx, "write");
    return Reply::null();
  });
  // Both commands are answered without doing anything, so a page that calls them gets null and no
  // error. Each binding receives its own copy of the lambda.
  auto nothing = [](const Args&, const Caller&) { return Reply::null(); };
  router.bind("accessibility_status", nothing);
  router.bind("request_accessibility", nothing);
  router.bind("show_alarm", [&ctx](const Args& a, const Caller&) { return show_alarm(ctx, a.value("payload")); });
  // The table also requires x and y, so a call without them fails in decoding, but only the size
  // is passed on.
  router.bind("capture_rect", [&ctx](const Args& a, const Caller&) {
    return capture_rect(ctx, a.u32("width"), a.u32("height"));
  });
  router.bind("capture_fullscreen", [&ctx](const Args&, const Caller&) { return capture_fullscreen(ctx); });
  router.bind("insert_text", [&ctx](const Args& a, const Caller&) { return insert_text(ctx, a); });
}

// Runs as the shell's setup callback. The capture and clipboard windows start hidden in every
// case, the main one only on request. The text returned is the tray's own result, which the shell
// receives as the outcome of setup.
std::string setup_app(Context& ctx, bool hidden) {
  setup_clipboard_history(ctx);
  ctx.host.hide("capture");
  ctx.host.hide("clipboard");
  register_default_shortcuts(ctx);
  if (hidden) ctx.host.hide("main");
  return build_tray(ctx, app_icon());
}

void handle_window_event(Context& ctx, const std::string& label, const shell::WindowEvent& event) {
  if (event.kind == shell::WindowEvent::Kind::CloseRequested) {
    // Hiding keeps the window available for a later show under the same label. The return means
    // that a close request for the assistant is not also handled as a loss of focus.
    ctx.host.hide(label);
    return;
  }
  // Only the assistant hides when it loses focus; other windows stay open. The loss is noted
  // before the hide, while the window is still up.
  if (label == "assistant" && event.kind == shell::WindowEvent::Kind::Unfocused) {
    note_assistant_focus_loss(ctx);
    ctx.host.hide("assistant");
  }
}

}  // namespace lib
