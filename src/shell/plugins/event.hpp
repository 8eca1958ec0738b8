#pragma once
// Page-to-page events through the shell.
#include "shell/plugin.hpp"

namespace shell::plugins {

// Commands: emit {event, payload} to every window, emit_to {target, event, payload} to one
// window by label; listen and unlisten answer null (listening happens in the page).
Plugin event_plugin();

}  // namespace shell::plugins
