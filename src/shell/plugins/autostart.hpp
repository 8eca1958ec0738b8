#pragma once
// Start at log-in: an XDG autostart entry that starts this program with fixed arguments.
#include <filesystem>
#include <string>
#include <vector>

#include "shell/plugin.hpp"

namespace shell::plugins {

// One argument of an Exec line, quoted and escaped per the desktop-entry rules (quoting,
// "%%" for a percent sign, then the string-value escapes).
std::string exec_argument(const std::string& arg);

// The text of the autostart entry that starts `program` with `args`; `icon`: the icon's name in the
// icon theme (the name the installed desktop entry uses).
std::string autostart_entry(const std::string& name, const std::string& icon, const std::filesystem::path& program,
                            const std::vector<std::string>& args);

// Whether a session would start an autostart entry with this text: it parses, and it is not
// switched off (Hidden=true or X-GNOME-Autostart-enabled=false, as session settings write them).
bool autostart_entry_active(const std::string& text);

// `<config dir>/autostart/<identifier>.desktop`.
std::filesystem::path autostart_path(const std::filesystem::path& config_dir, const std::string& identifier);

// Commands: enable, disable, is_enabled. `args`: the arguments the entry starts the program with.
Plugin autostart_plugin(std::vector<std::string> args);

}  // namespace shell::plugins
