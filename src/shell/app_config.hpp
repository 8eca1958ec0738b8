#pragma once
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "shell/window_config.hpp"

namespace shell {

// The application configuration as the shell reads it at start.
struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string icon;                                                  // asset path of the application icon
  std::vector<WindowConfig> windows;                                 // in declaration order
  std::vector<std::pair<std::string, std::vector<std::string>>> csp;  // directives in order
  std::map<std::string, std::set<std::string>> grants;                // module -> granted commands
  std::vector<std::string> opener_scope;                             // address patterns, "*" wildcard
  std::vector<std::string> http_scope;                               // what the HTTP plug-in may fetch
};

// Parses the configuration text; throws std::runtime_error naming what is wrong.
AppConfig parse_app_config(const std::string& json_text);

// The content-security policy: each directive as its name and sources separated by single
// spaces, the directives joined by "; ".
std::string csp_text(const AppConfig& config);

// Whether `module`'s `command` is granted to the pages.
bool is_granted(const AppConfig& config, const std::string& module, const std::string& command);

}  // namespace shell
