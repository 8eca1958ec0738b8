#pragma once
#include <functional>
#include <optional>
#include <string>

#include "lib/context.hpp"
#include "shell/tray.hpp"

namespace lib {

// Managed state: the tray menu's "meeting" item, retitled while a recording runs.
struct MeetingItem {
  std::string item_id;
};

// The recorder as the tray sees it. Set by the audio subsystem; while unset the meeting item
// opens the meetings page.
struct TrayRecorder {
  std::function<bool()> is_recording;  // whether a recording is active
  std::function<void()> stop;          // stops it (and resets the indicator)
};
void set_tray_recorder(Context& ctx, TrayRecorder recorder);

// The tray icon "tray" with its nine-entry menu. `icon_png`: the application icon; none gives
// "bundle icon missing". Returns "" or the error that ends the set-up.
std::string build_tray(Context& ctx, const std::optional<std::string>& icon_png);

void manage_meeting_item(Context& ctx, const std::string& item_id);
void handle_tray_menu(Context& ctx, const std::string& id);
void handle_tray_icon(Context& ctx, const shell::TrayIconEvent& event);

// "● Rec" beside the icon and "Stop recording" on the meeting item while on. Any thread.
void set_tray_recording(Context& ctx, bool on);

}  // namespace lib
