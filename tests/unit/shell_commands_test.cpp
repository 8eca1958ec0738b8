/*
 * Drives the shell's windows, shortcuts, tray and text insertion, and checks what they leave on
 * the fakes: window flags, ordered host operations, emitted events, held hotkeys and the
 * clipboard. Input arrives as named commands through call(), as hotkey and window events given
 * straight to their handlers, or through the tray callbacks that setup stores in tray.spec. Queued
 * work waits in host.tasks until run_tasks, which call() runs too. Operations and events pile up
 * during a test, so tests clear host.ops before many exact comparisons. Hotkey presses need
 * setup_app first, because it fills the shortcut table.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fake_host.hpp"
#include "lib/commands.hpp"
#include "lib/shortcuts.hpp"
#include "lib/tray_menu.hpp"
#include "lib/windows.hpp"
#include "platform/fake/desktop.hpp"
#include "selection/source.hpp"
#include "shell_rig.hpp"

namespace {

using shell::Json;
using shell::parse_accelerator;

// Takes the payload by value, so the recorded event keeps its sourceMark. Dropping the mark lets
// the tests compare the remaining fields exactly without fixing its value.
Json without_mark(Json payload) {
  payload.erase("sourceMark");
  return payload;
}

using Shell = fake::ShellRig;

TEST_F(Shell, SetupRegistersTheDefaultsAndReportsRefusals) {
  // Keys are marked as taken before setup, so the clipboard default meets a refusal. "Ctrl" and
  // "CommandOrControl" give the same id here, which is why this spelling blocks the default one.
  shortcuts.taken.insert(parse_accelerator("Ctrl+Shift+V")->id);
  host.windows["clipboard"].visible = true;
  testing::internal::CaptureStderr();
  // One refused shortcut is reported on stderr but does not fail setup: the empty result means
  // success, and the other three kinds are registered. The refused kind gets no table entry.
  EXPECT_EQ(lib::setup_app(ctx, false), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "could not register clipboard: grabbed by another program\n");
  auto t = table();
  EXPECT_EQ(t.size(), 3u);
  EXPECT_EQ(t.at("assistant"), *parse_accelerator("CommandOrControl+Shift+Space"));
  EXPECT_EQ(t.at("dictation"), *parse_accelerator("CommandOrControl+Shift+M"));
  EXPECT_EQ(t.at("capture"), *parse_accelerator("CommandOrControl+Shift+Alt+4"));
  // The popup was made visible above so that this shows setup hiding it, and not just a window
  // that was hidden from the start.
  EXPECT_FALSE(host.windows["clipboard"].visible);
  EXPECT_EQ(std::count(host.ops.begin(), host.ops.end(), "hide main"), 0);

  // The tray: nine entries in order, the separator before the settings.
  ASSERT_TRUE(tray.spec);
  EXPECT_EQ(tray.spec->id, "tray");
  EXPECT_EQ(tray.spec->app_id, "com.lettrick.desktop");
  EXPECT_EQ(tray.spec->tooltip, "Lettrick");
  EXPECT_FALSE(tray.spec->icon_png.empty());
  std::vector<std::string> ids, texts;
  // The separator appears as an entry with empty id and text, so it holds a place in both lists.
  for (const auto& i : tray.spec->menu) ids.push_back(i.id), texts.push_back(i.text);
  EXPECT_EQ(ids, (std::vector<std::string>{"open", "assistant", "chat", "mic", "capture", "meeting", "", "settings",
                                           "quit"}));
  EXPECT_EQ(texts, (std::vector<std::string>{"Open Lettrick", "Write with AI", "Chat", "Dictate",
                                             "Capture screen area", "Record a meeting", "", "Settings\u2026",
                                             "Quit Lettrick"}));
}

// The second argument of setup_app asks for a hidden start; the main window is then hidden once,
// where the test above expects no such operation.
TEST_F(Shell, SetupHiddenAndTrayFailures) {
  EXPECT_EQ(lib::setup_app(ctx, true), "");
  EXPECT_FALSE(host.windows["main"].visible);
  EXPECT_EQ(std::count(host.ops.begin(), host.ops.end(), "hide main"), 1);

  fake::FakeTray broken;
  broken.create_error = "no menu";
  ctx.tray = &broken;
  // build_tray returns the tray's own error text. Without icon data it stops with its own message,
  // which comes back even though this tray would have failed with "no menu".
  EXPECT_EQ(lib::build_tray(ctx, std::string("png")), "no menu");
  EXPECT_EQ(lib::build_tray(ctx, std::nullopt), "bundle icon missing");
}

// The cases fix the order of the checks. "mic" with unreadable keys still answers "Unknown
// shortcut", so the kind is checked before the keys are parsed. Then come the form of the keys
// (modifiers alone or two main keys are refused), a clash with another of our own kinds, and last
// the registration with the system.
TEST_F(Shell, SetShortcutChecksInOrder) {
  lib::setup_app(ctx, false);
  // Marked as taken after setup, so the defaults are registered as usual and this combination
  // fails later, when the command tries it.
  shortcuts.taken.insert(parse_accelerator("Ctrl+Alt+K")->id);
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"mic", "Ctrl+Nope+", "Unknown shortcut mic"},
      {"mic", "Ctrl+M", "Unknown shortcut mic"},
      {"assistant", "Ctrl+Shift", "Ctrl+Shift is not a valid shortcut"},
      {"assistant", "Ctrl+M+N", "Ctrl+M+N is not a valid shortcut"},
      {"assistant", "Ctrl+Shift+M", "That shortcut is already used by Lettrick"},
      {"assistant", "Ctrl+Alt+K", "Another app is using that shortcut (grabbed by another program)"},
  };
  for (const auto& [kind, accel, text] : cases)
    EXPECT_EQ(error_of("set_shortcut", {{"kind", kind}, {"accelerator", accel}}), text) << kind << " " << accel;

  // The refused change kept the old shortcut registered and in the table.
  auto old = *parse_accelerator("CommandOrControl+Shift+Space");
  EXPECT_EQ(table().at("assistant"), old);
  EXPECT_TRUE(shortcuts.holds(old));

  // The same keys again: nothing unregistered or registered.
  shortcuts.log.clear();
  // Accelerators are compared after parsing, so letter case and the "CommandOrControl" spelling
  // make no difference. Skipping the re-registration avoids a moment in which the key is not held
  // and another program could take it.
  EXPECT_TRUE(call("set_shortcut", {{"kind", "assistant"}, {"accelerator", "ctrl+shift+SPACE"}}).ok());
  EXPECT_TRUE(shortcuts.log.empty());

  // A real change swaps the registrations.
  EXPECT_TRUE(call("set_shortcut", {{"kind", "assistant"}, {"accelerator", "Alt+Space"}}).ok());
  EXPECT_FALSE(shortcuts.holds(old));
  EXPECT_TRUE(shortcuts.holds(*parse_accelerator("Alt+Space")));
  EXPECT_EQ(table().at("assistant"), *parse_accelerator("Alt+Space"));
}

// While the page records a shortcut, our hotkeys are released so their keys reach the page.
TEST_F(Shell, PausedShortcutsAreReleasedUntilResumedOrSet) {
  lib::setup_app(ctx, false);
  const auto clip = *parse_accelerator("CommandOrControl+Shift+V");
  ASSERT_TRUE(shortcuts.holds(clip));
  EXPECT_TRUE(call("pause_shortcuts", {{"paused", true}}).ok());
  EXPECT_TRUE(call("pause_shortcuts", {{"paused", true}}).ok());  // twice is once
  // A pause releases the keys but keeps the table, and resuming needs those four entries to know
  // what to register again.
  EXPECT_TRUE(shortcuts.registered.empty());
  EXPECT_EQ(table().size(), 4u);
  host.ops.clear();
  // A press that was already on its way when the pause began can still arrive; it must not open
  // the popup.
  lib::handle_global_shortcut(ctx, clip, shell::ShortcutState::Pressed);
  EXPECT_TRUE(host.ops.empty());

  EXPECT_TRUE(call("pause_shortcuts", {{"paused", false}}).ok());
  EXPECT_EQ(shortcuts.registered.size(), 4u);
  lib::handle_global_shortcut(ctx, clip, shell::ShortcutState::Pressed);
  EXPECT_TRUE(host.windows["clipboard"].visible);

  // The recorder's answer ends a pause by itself: the others come back, the new one is taken.
  EXPECT_TRUE(call("pause_shortcuts", {{"paused", true}}).ok());
  EXPECT_TRUE(call("set_shortcut", {{"kind", "clipboard"}, {"accelerator", "Ctrl+Alt+K"}}).ok());
  // Four again: the three other kinds and the new clipboard keys. The old clipboard keys were
  // released by the pause and must not return with the rest.
  EXPECT_EQ(shortcuts.registered.size(), 4u);
  EXPECT_TRUE(shortcuts.holds(*parse_accelerator("Ctrl+Alt+K")));
  EXPECT_FALSE(shortcuts.holds(clip));
  // The page may still send its own resume after the pause has ended; this changes nothing.
  EXPECT_TRUE(call("pause_shortcuts", {{"paused", false}}).ok());
  EXPECT_EQ(shortcuts.registered.size(), 4u);
}

// A kind without a table entry must remain settable. Its default keys are tried with the system
// again and not taken as "unchanged", since nothing is registered for them. A refusal leaves the
// entry absent, and the first success creates it.
TEST_F(Shell, AKindThatFailedAtStartGetsItsEntryLater) {
  shortcuts.taken.insert(parse_accelerator("Ctrl+Shift+V")->id);
  testing::internal::CaptureStderr();
  lib::setup_app(ctx, false);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(error_of("set_shortcut", {{"kind", "clipboard"}, {"accelerator", "Ctrl+Shift+V"}}),
            "Another app is using that shortcut (grabbed by another program)");
  EXPECT_EQ(table().count("clipboard"), 0u);
  EXPECT_TRUE(call("set_shortcut", {{"kind", "clipboard"}, {"accelerator", "Ctrl+Shift+B"}}).ok());
  EXPECT_EQ(table().at("clipboard"), *parse_accelerator("Ctrl+Shift+B"));
}

// The mic window appears above the others without taking the focus, so the editor that should
// receive the dictated text stays in front. The source is remembered on the press.
TEST_F(Shell, DictationKeyDrivesTheMicWindow) {
  lib::setup_app(ctx, false);
  front_editor();
  auto dictation = *parse_accelerator("CommandOrControl+Shift+M");
  lib::handle_global_shortcut(ctx, dictation, shell::ShortcutState::Pressed);
  EXPECT_EQ(selection::remembered_source(host)->name, "Mousepad");
  EXPECT_TRUE(host.windows["mic"].visible);
  EXPECT_TRUE(host.windows["mic"].always_on_top);
  EXPECT_TRUE(host.windows["mic"].all_workspaces);
  EXPECT_FALSE(host.windows["mic"].focused);

  // The release sends "up" without remembering the window now in front.
  front_own_window();
  // Remembering on the release as well would replace Mousepad, because our own window is in front
  // by now.
  lib::handle_global_shortcut(ctx, dictation, shell::ShortcutState::Released);
  EXPECT_EQ(selection::remembered_source(host)->name, "Mousepad");
  auto keys = events_named("dictation-key");
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].target, "mic");
  EXPECT_EQ(keys[0].payload, "down");
  EXPECT_EQ(keys[1].payload, "up");

  // Releases of other kinds do nothing; an unknown hotkey does nothing.
  host.ops.clear();
  // The capture kind is in the table but acts on the press alone; Ctrl+Q is in no entry.
  lib::handle_global_shortcut(ctx, *parse_accelerator("CommandOrControl+Shift+Alt+4"), shell::ShortcutState::Released);
  lib::handle_global_shortcut(ctx, *parse_accelerator("Ctrl+Q"), shell::ShortcutState::Pressed);
  EXPECT_TRUE(host.ops.empty());

  // Without a mic window "toggle" still remembers the source but sends nothing.
  host.windows.erase("mic");
  front_editor();
  // Clearing the source first shows that "toggle" sets it anew. The event count stays at the two
  // from the press and release above.
  selection::store_source(host, std::nullopt);
  lib::handle_dictation_key(ctx, "toggle");
  EXPECT_TRUE(selection::remembered_source(host));
  EXPECT_EQ(events_named("dictation-key").size(), 2u);
}

// A visible assistant is hidden at once and no capture is queued. A hidden one stays hidden until
// the capture is done, because showing it first would take the focus from the app whose selection
// is to be read.
TEST_F(Shell, AssistantShortcutCapturesOrHides) {
  lib::setup_app(ctx, false);
  auto assistant = *parse_accelerator("CommandOrControl+Shift+Space");
  host.windows["assistant"].visible = true;
  lib::handle_global_shortcut(ctx, assistant, shell::ShortcutState::Pressed);
  EXPECT_FALSE(host.windows["assistant"].visible);
  EXPECT_TRUE(host.tasks.empty());

  front_editor("picked\n");
  desktop.set_clipboard("KEEP");
  lib::handle_global_shortcut(ctx, assistant, shell::ShortcutState::Pressed);
  ASSERT_EQ(host.tasks.size(), 1u);  // the capture runs off the main loop
  // Cleared after the press and before the task runs, so the list compared below holds just what
  // the task does to the window.
  host.ops.clear();
  host.run_tasks();
  auto sel = events_named("assistant-selection");
  ASSERT_EQ(sel.size(), 1u);
  EXPECT_EQ(sel[0].target, "assistant");
  // The selection was "picked\n"; the newline at its end is dropped before the text is sent.
  EXPECT_EQ(without_mark(sel[0].payload), (Json{{"text", "picked"}, {"source", "Mousepad"}, {"needsPermission", false}}));
  EXPECT_EQ(events_named("assistant-tab").back().payload, "write");
  // Reading the selection may use the clipboard on the way, so the user's content has to be back
  // afterwards.
  EXPECT_EQ(desktop.clipboard, "KEEP");
  std::vector<std::string> expected = {"center assistant", "all_workspaces assistant", "always_on_top assistant",
                                       "show assistant",   "unminimize assistant",     "focus assistant"};
  // Centring comes before showing, so the window does not appear in one place and jump to another.
  EXPECT_EQ(host.ops, expected);

  // Our own window in front: empty text, null source, no keys.
  host.windows["assistant"].visible = false;
  front_own_window();
  desktop.log.clear();
  lib::handle_global_shortcut(ctx, assistant, shell::ShortcutState::Pressed);
  host.run_tasks();
  EXPECT_EQ(without_mark(events_named("assistant-selection").back().payload),
            (Json{{"text", ""}, {"source", nullptr}, {"needsPermission", false}}));
  // The source remembered from Mousepad is cleared, so a later insertion can't go to an app the
  // user has since left.
  EXPECT_FALSE(selection::remembered_source(host));
  EXPECT_TRUE(desktop.entries().empty());
}

// Visibility alone can't tell the two cases apart, since the assistant is hidden in both when the
// press arrives. The time of its last focus loss decides: a recent loss means the press itself
// caused it, so the user wanted to close the assistant and nothing is captured.
TEST_F(Shell, APressThatTookTheAssistantsFocusClosesIt) {
  // The grab of the shortcut takes the focus first: the assistant hides before the press arrives.
  lib::setup_app(ctx, false);
  auto assistant = *parse_accelerator("CommandOrControl+Shift+Space");
  front_editor("x");
  host.windows["assistant"].visible = true;
  lib::handle_window_event(ctx, "assistant", {shell::WindowEvent::Kind::Unfocused, {}});
  lib::handle_global_shortcut(ctx, assistant, shell::ShortcutState::Pressed);
  EXPECT_TRUE(host.tasks.empty());
  EXPECT_FALSE(host.windows["assistant"].visible);

  // A focus loss long before the press is just a hidden assistant: the press captures.
  lib::handle_window_event(ctx, "assistant", {shell::WindowEvent::Kind::Unfocused, {}});
  // Moves the stored time back instead of waiting. The loss is now at least kGrabFocusLossMs old
  // when the press arrives, and that age already counts as too old to belong to it.
  host.state<lib::AssistantFocusLoss>()->value.at_ms -= lib::kGrabFocusLossMs;
  lib::handle_global_shortcut(ctx, assistant, shell::ShortcutState::Pressed);
  EXPECT_EQ(host.tasks.size(), 1u);
}

// The source has to be noted while the editor is still in front; once the popup has the focus, the
// front window would be our own.
TEST_F(Shell, ClipboardShortcutRemembersAndShowsThePopup) {
  lib::setup_app(ctx, false);
  front_editor();
  host.ops.clear();
  lib::handle_global_shortcut(ctx, *parse_accelerator("CommandOrControl+Shift+V"), shell::ShortcutState::Pressed);
  EXPECT_EQ(host.ops, (std::vector<std::string>{"all_workspaces clipboard", "show clipboard", "focus clipboard"}));
  EXPECT_EQ(selection::remembered_source(host)->name, "Mousepad");
}

// A close request hides the window and keeps it, so it can be shown again without being created
// anew. Losing the focus hides the assistant but not the main window, and gaining it hides
// neither.
TEST_F(Shell, WindowEvents) {
  using K = shell::WindowEvent::Kind;
  for (const char* label : {"main", "assistant", "mic", "alarm", "clipboard"}) {
    host.windows[label].visible = true;
    lib::handle_window_event(ctx, label, {K::CloseRequested, {}});
    EXPECT_FALSE(host.windows[label].visible) << label;
  }
  host.windows["assistant"].visible = true;
  host.windows["main"].visible = true;
  lib::handle_window_event(ctx, "main", {K::Unfocused, {}});
  lib::handle_window_event(ctx, "assistant", {K::Focused, {}});
  EXPECT_TRUE(host.windows["assistant"].visible);
  EXPECT_TRUE(host.windows["main"].visible);
  lib::handle_window_event(ctx, "assistant", {K::Unfocused, {}});
  EXPECT_FALSE(host.windows["assistant"].visible);
}

// A visible assistant may have been moved by the user, so sending text to it leaves its position
// alone and just selects the write tab.
TEST_F(Shell, AssistantCentresOnlyWhenComingFromHidden) {
  call("open_window", {{"label", "assistant"}});
  EXPECT_EQ(host.ops.front(), "center assistant");
  host.ops.clear();
  call("send_to_assistant", {{"text", "hello"}});
  EXPECT_EQ(std::count(host.ops.begin(), host.ops.end(), "center assistant"), 0);
  EXPECT_EQ(events_named("assistant-text").back().payload, "hello");
  EXPECT_EQ(events_named("assistant-tab").back().payload, "write");
  host.ops.clear();
  // When the host can't say whether the window is visible, it is treated as hidden and centred.
  // The "chat" label opens the same assistant window on another tab.
  host.visible_query_fails = true;
  call("open_window", {{"label", "chat"}});
  EXPECT_EQ(host.ops.front(), "center assistant");
  EXPECT_EQ(events_named("assistant-tab").back().payload, "chat");
}

TEST_F(Shell, OpenWindowLabels) {
  // Labels are matched exactly, including letter case. An unknown one succeeds without doing
  // anything, and "settings" is no window label here, although the tray has an entry of that name.
  for (const char* label : {"settings", "nope", "Main"}) {
    EXPECT_TRUE(call("open_window", {{"label", label}}).ok());
  }
  EXPECT_TRUE(host.ops.empty());

  call("open_window", {{"label", "capture"}});
  call("open_window", {{"label", "capture"}});
  // The overlay is created at the first request and reused at the second, so two requests don't
  // stack two full-screen windows.
  EXPECT_EQ(std::count(host.ops.begin(), host.ops.end(), "create capture"), 1);
  const auto& overlay = host.windows["capture"].config;
  EXPECT_EQ(overlay.url, "index.html#capture");
  EXPECT_TRUE(overlay.fullscreen && overlay.transparent && overlay.always_on_top && overlay.skip_taskbar);
  EXPECT_FALSE(overlay.decorations);
  EXPECT_TRUE(overlay.focus);  // it must hear Escape
  EXPECT_TRUE(host.windows["capture"].visible && host.windows["capture"].focused);
  EXPECT_EQ(host.ops.back(), "focus capture");

  front_editor();
  host.ops.clear();
  call("open_window", {{"label", "clipboard"}});
  // Opening by command leaves out the all-workspaces step that the hotkey takes, yet it remembers
  // the source in the same way.
  EXPECT_EQ(host.ops, (std::vector<std::string>{"show clipboard", "focus clipboard"}));
  EXPECT_EQ(selection::remembered_source(host)->name, "Mousepad");

  host.ops.clear();
  call("set_mic_visible", {{"visible", true}});
  call("set_mic_visible", {{"visible", false}});
  EXPECT_EQ(host.ops, (std::vector<std::string>{"show mic", "hide mic"}));
  EXPECT_EQ(call("accessibility_status").value, nullptr);
  EXPECT_EQ(call("request_accessibility").value, nullptr);
}

// The position is in scaled units. The monitor is 2560 pixels wide at scale 2.0, so 1280 units,
// and x = 880 lies 400 units left of its right edge. Without the division by the scale, the window
// would stand beyond the edge.
TEST_F(Shell, ShowAlarmStandsAtTheTopRightOfThePrimaryMonitor) {
  host.monitor = shell::Monitor{"wide", 0, 0, 2560, 1440, 2.0};
  Json payload = {{"title", "Standup"}, {"at", 5}};
  EXPECT_TRUE(call("show_alarm", {{"payload", payload}}).ok());
  EXPECT_EQ(host.windows["alarm"].position.x, 880);
  EXPECT_EQ(host.windows["alarm"].position.y, 40);
  EXPECT_TRUE(host.windows["alarm"].visible);
  EXPECT_EQ(events_named("alarm").back().payload, payload);

  host.monitor.reset();
  host.ops.clear();
  // With no monitor to measure, the alarm is still shown, because a missed alarm is worse than a
  // misplaced one. A null payload is accepted too.
  EXPECT_TRUE(call("show_alarm", {{"payload", nullptr}}).ok());
  EXPECT_EQ(host.ops, (std::vector<std::string>{"show alarm", "focus alarm"}));
}

// The size is checked first. A width of 3 or a height of 20001 is refused and the overlay stays
// open for another try, while 4 and 20000 are still within bounds. A valid area hides the overlay
// before the capture is attempted, so it is gone even though the capture then fails.
TEST_F(Shell, CaptureCommandsFailWithTheirTexts) {
  call("open_window", {{"label", "capture"}});
  auto rect = [&](unsigned w, unsigned h) {
    return error_of("capture_rect", Json::parse("{\"x\":0,\"y\":0,\"width\":" + std::to_string(w) + ",\"height\":" + std::to_string(h) + "}"));
  };
  EXPECT_EQ(rect(3, 100), "Invalid capture area");
  EXPECT_EQ(rect(100, 20001), "Invalid capture area");
  EXPECT_TRUE(host.windows["capture"].visible);
  EXPECT_EQ(rect(4, 20000), "Custom area capture is currently available on macOS only");
  EXPECT_FALSE(host.windows["capture"].visible);
  EXPECT_EQ(error_of("capture_fullscreen", Json::object()), "Full-screen capture is currently available on macOS only");
}

// The clipboard tells the three outcomes apart. With no source it is left alone, with a closed
// source it keeps the new text for the user to paste by hand, and after a successful paste the
// earlier content is put back.
TEST_F(Shell, InsertTextReplies) {
  desktop.set_clipboard("KEEP");
  EXPECT_EQ(error_of("insert_text", {{"text", "NEW"}}), "Open the assistant from another app to replace text there.");
  EXPECT_EQ(desktop.clipboard, "KEEP");

  // No window with the id 99 was added to the fake desktop, which makes this source look closed.
  selection::store_source(host, selection::SourceApp{"Mousepad", 99});  // closed since
  EXPECT_EQ(error_of("insert_text", {{"text", "NEW"}}), "Mousepad is not open any more. The text is on the clipboard.");
  EXPECT_EQ(desktop.clipboard, "NEW");

  front_editor();
  selection::remember_source_app(host, desktop);
  desktop.set_clipboard("KEEP");
  EXPECT_TRUE(call("insert_text", {{"text", "NEW"}}).ok());
  EXPECT_EQ(desktop.clipboard, "KEEP");
  EXPECT_EQ(std::count(desktop.log.begin(), desktop.log.end(), "paste"), 1);
}

// The callbacks are called directly, as the tray would call them with the id of the chosen entry.
TEST_F(Shell, TrayMenuActions) {
  lib::setup_app(ctx, false);
  host.windows["main"].visible = false;
  tray.spec->on_menu("open");
  EXPECT_TRUE(host.windows["main"].visible && host.windows["main"].focused);

  tray.spec->on_menu("settings");
  EXPECT_EQ(events_named("navigate").back().payload, "settings");
  EXPECT_EQ(events_named("navigate").back().target, "main");

  // Idle, the meeting item opens the meetings page; recording, it stops the recording.
  tray.spec->on_menu("meeting");
  EXPECT_EQ(events_named("navigate").back().payload, "meetings");
  bool recording = true;
  int stops = 0;
  // The first function is asked at the moment of the click and the second stops the recording, so
  // the menu action keeps no recording flag of its own.
  lib::set_tray_recorder(ctx, {[&] { return recording; }, [&] { ++stops, recording = false; }});
  host.windows["main"].visible = false;
  tray.spec->on_menu("meeting");
  EXPECT_EQ(stops, 1);
  EXPECT_FALSE(host.windows["main"].visible);
  // Still the two events from "settings" and "meeting" above: stopping neither navigates nor
  // brings up the main window.
  EXPECT_EQ(events_named("navigate").size(), 2u);

  tray.spec->on_menu("mic");
  EXPECT_EQ(events_named("dictation-key").back().payload, "toggle");
  tray.spec->on_menu("chat");
  EXPECT_EQ(events_named("assistant-tab").back().payload, "chat");
  tray.spec->on_menu("capture");
  EXPECT_TRUE(host.windows["capture"].visible);
  tray.spec->on_menu("other");
  // An unknown id does nothing; in particular it does not fall through to quitting.
  EXPECT_FALSE(host.exit_code);
  tray.spec->on_menu("quit");
  EXPECT_EQ(host.exit_code, 0);

  // Only a released left click on the icon shows the main window.
  using E = shell::TrayIconEvent;
  host.windows["main"].visible = false;
  // The last field tells a release from a press. Right button, left press and double click are
  // tried while the window is hidden, so any of them acting would show it.
  tray.spec->on_icon({E::Kind::Click, E::Button::Right, true});
  tray.spec->on_icon({E::Kind::Click, E::Button::Left, false});
  tray.spec->on_icon({E::Kind::DoubleClick, E::Button::Left, true});
  EXPECT_FALSE(host.windows["main"].visible);
  tray.spec->on_icon({E::Kind::Click, E::Button::Left, true});
  EXPECT_TRUE(host.windows["main"].visible);
}

// A recording may change state while there is no tray, so the update has to cope with its absence.
// Stopping removes the title altogether instead of setting an empty one, and puts the menu text
// back.
TEST_F(Shell, RecordingIndicator) {
  lib::set_tray_recording(ctx, true);  // before the tray exists: nothing fails
  EXPECT_FALSE(tray.title);
  lib::setup_app(ctx, false);
  lib::set_tray_recording(ctx, true);
  EXPECT_EQ(tray.title, "\u25CF Rec");
  EXPECT_EQ(tray.texts["meeting"], "Stop recording");
  lib::set_tray_recording(ctx, false);
  EXPECT_FALSE(tray.title);
  EXPECT_EQ(tray.texts["meeting"], "Record a meeting");
}

}  // namespace
