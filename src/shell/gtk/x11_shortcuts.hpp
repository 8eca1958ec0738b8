#pragma once
#include <memory>

#include "shell/global_shortcuts.hpp"

namespace shell {

// Global shortcuts by XGrabKey on the root window of GDK's display, one grab per lock-key
// variant (Caps Lock, Num Lock, Scroll Lock). Presses and releases arrive on the main loop.
// It binds to GDK's display at the first registration, so it may be created before GTK starts.
std::unique_ptr<GlobalShortcuts> make_x11_shortcuts();

}  // namespace shell
