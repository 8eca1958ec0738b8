#pragma once
// The shell's built-in plug-ins that the pages reach through the grant table.
#include <string>
#include <vector>

#include "shell/plugin.hpp"

namespace shell::plugins {

struct PluginSettings {
  // The arguments the start-at-log-in entry starts the program with.
  std::vector<std::string> autostart_args;
};

// Dialogs, HTTP fetch, notifications, opener, clipboard, start at log-in, and the window,
// application-information and event modules, in that order.
std::vector<Plugin> builtin_plugins(const PluginSettings& settings);

}  // namespace shell::plugins
