#pragma once
// The window commands of the pages: showing, moving, sizing and dragging windows, and queries.
#include "shell/plugin.hpp"

namespace shell::plugins {

// Commands act on the "label" argument's window, else on the calling window. Positions and
// sizes set are logical pixels; those read are physical pixels.
Plugin window_plugin();

}  // namespace shell::plugins
