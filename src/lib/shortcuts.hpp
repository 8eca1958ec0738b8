#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "lib/context.hpp"
#include "shell/global_shortcuts.hpp"
#include "shell/reply.hpp"

namespace lib {

// Managed state: shortcut kind ("assistant", "dictation", "capture", "clipboard") to the hotkey
// registered for it. While a page records a new shortcut the table's hotkeys are paused: released
// to the desktop, so their keys reach the recording page instead of acting.
struct Shortcuts {
  std::map<std::string, shell::Hotkey> table;
  bool paused = false;
};

// The default accelerators, in registration order.
struct DefaultShortcut {
  const char* kind;
  const char* accelerator;
};
extern const DefaultShortcut kDefaultShortcuts[4];

// Registers the four defaults; a refused one is reported on stderr and left out.
void register_default_shortcuts(Context& ctx);

// Ends a pause first: the recording page answers with the new shortcut.
shell::Reply set_shortcut(Context& ctx, const std::string& kind, const std::string& accelerator);

// Pauses or resumes every registered shortcut; a hotkey that cannot be taken back is reported on
// stderr and stays in the table.
shell::Reply pause_shortcuts(Context& ctx, bool paused);

// Every press and release of a registered hotkey.
void handle_global_shortcut(Context& ctx, const shell::Hotkey& hotkey, shell::ShortcutState state);

// The assistant hid because it lost the focus (at `now_ms`, monotonic). A global shortcut's
// grab takes the focus from our windows as the key goes down, so a press that follows within
// kGrabFocusLossMs finds the assistant hidden by that very press and counts it as visible.
struct AssistantFocusLoss {
  std::int64_t at_ms = -1;
};
constexpr std::int64_t kGrabFocusLossMs = 500;
void note_assistant_focus_loss(Context& ctx);

// "toggle" (tray), "down" and "up" (the dictation shortcut) for the floating microphone.
void handle_dictation_key(Context& ctx, const std::string& action);

}  // namespace lib
