#pragma once
#include <optional>
#include <string>

namespace shell {

// One window as the application configuration declares it. Sizes and positions are logical pixels.
struct WindowConfig {
  std::string label;
  std::string url;                    // page address relative to the asset origin, e.g. "index.html#mic"
  std::optional<std::string> title;   // none: the shell's default title
  int width = 800, height = 600;
  std::optional<int> min_width, min_height;
  bool center = false;
  std::optional<int> x, y;            // placed at (x, y) when both are set
  bool resizable = true;
  bool visible = true;
  bool decorations = true;
  bool transparent = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool skip_taskbar = false;
  bool focus = true;                  // takes the keyboard focus
  bool shadow = true;
  bool fullscreen = false;            // borderless full screen on the current monitor
  bool file_drop = false;             // files dropped on it reach the page as "drag-drop" events
};

}  // namespace shell
