#pragma once
// Application information from the configuration.
#include "shell/plugin.hpp"

namespace shell::plugins {

// Commands: version, name, identifier, shell_version, bundle_type, supports_multiple_windows,
// register_listener, remove_listener.
Plugin app_plugin();

}  // namespace shell::plugins
