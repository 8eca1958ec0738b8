#pragma once
#include <functional>
#include <map>
#include <string>

#include "shell/json.hpp"
#include "shell/reply.hpp"

namespace shell {

class GtkShell;

// One call of a plug-in command by a page.
struct PluginCall {
  std::string window;   // label of the calling window
  std::string module;   // e.g. "clipboard"
  std::string command;  // e.g. "write_text"
  Json args;            // always an object
};

// A plug-in command runs on the main thread and answers through `respond`, at once or later.
using PluginCommand = std::function<void(GtkShell& shell, PluginCall call, Respond respond)>;

// A shell module that pages reach through the grant table: its name and its commands.
struct Plugin {
  std::string name;
  std::map<std::string, PluginCommand> commands;
};

}  // namespace shell
