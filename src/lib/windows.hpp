#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "lib/context.hpp"
#include "shell/window_config.hpp"

namespace lib {

// Puts the assistant on all workspaces and on top; then shows, unminimises and focuses the window.
void show_window(Context& ctx, const std::string& label);
// Tells the assistant which tab to open, centres it when it was hidden, and shows it.
void show_assistant_tab(Context& ctx, const std::string& tab);
// Hides the microphone and shows the capture overlay, creating it the first time.
void open_capture_overlay(Context& ctx);
// The capture overlay: full screen, transparent, undecorated, on top, on every workspace.
shell::WindowConfig capture_window_config();

// Takes the selection of the application in front (off the main thread) and hands it to the
// assistant window, which then shows centred. `shortcut_key`: the pressed shortcut's keycode.
void capture_selection(Context& ctx, std::optional<std::uint8_t> shortcut_key);

}  // namespace lib
