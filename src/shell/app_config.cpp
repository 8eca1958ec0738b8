/*
 * Reads the JSON configuration text into an AppConfig and answers questions about the result.
 * Parsing is all or nothing: a missing required key or a value of the wrong type throws, and the
 * caller gets a std::runtime_error instead of a half-filled configuration. The policy text and the
 * grant check only read an already parsed configuration.
 */
#include "shell/app_config.hpp"

#include <stdexcept>

#include "shell/json.hpp"

namespace shell {

namespace {

WindowConfig parse_window(const Json& w) {
  // Starts from the defaults of WindowConfig, so an absent optional key leaves its field as
  // declared there; "label" and "url" must be present. An optional key of the wrong type still
  // throws.
  WindowConfig c;
  c.label = w.at("label").get<std::string>();
  c.url = w.at("url").get<std::string>();
  if (w.contains("title")) c.title = w["title"].get<std::string>();
  c.width = w.value("width", c.width);
  c.height = w.value("height", c.height);
  if (w.contains("minWidth")) c.min_width = w["minWidth"].get<int>();
  if (w.contains("minHeight")) c.min_height = w["minHeight"].get<int>();
  if (w.contains("x")) c.x = w["x"].get<int>();
  if (w.contains("y")) c.y = w["y"].get<int>();
  c.center = w.value("center", c.center);
  c.resizable = w.value("resizable", c.resizable);
  c.visible = w.value("visible", c.visible);
  c.decorations = w.value("decorations", c.decorations);
  c.transparent = w.value("transparent", c.transparent);
  c.always_on_top = w.value("alwaysOnTop", c.always_on_top);
  c.visible_on_all_workspaces = w.value("visibleOnAllWorkspaces", c.visible_on_all_workspaces);
  c.skip_taskbar = w.value("skipTaskbar", c.skip_taskbar);
  c.focus = w.value("focus", c.focus);
  c.shadow = w.value("shadow", c.shadow);
  c.fullscreen = w.value("fullscreen", c.fullscreen);
  return c;
}

}  // namespace

AppConfig parse_app_config(const std::string& text) {
  try {
    Json j = Json::parse(text);
    AppConfig c;
    c.product_name = j.at("productName").get<std::string>();
    c.version = j.at("version").get<std::string>();
    c.identifier = j.at("identifier").get<std::string>();
    c.icon = j.value("icon", std::string());
    for (const Json& w : j.at("windows")) c.windows.push_back(parse_window(w));
    // Each entry is an array of a name and its list of sources; at() makes an entry that is too
    // short throw.
    for (const Json& d : j.at("security").at("csp"))
      c.csp.emplace_back(d.at(0).get<std::string>(), d.at(1).get<std::vector<std::string>>());
    for (auto& [module, commands] : j.at("grants").items())
      c.grants[module] = commands.get<std::set<std::string>>();
    c.opener_scope = j.value("openerScope", std::vector<std::string>{});
    c.http_scope = j.value("httpScope", std::vector<std::string>{});
    return c;
  } catch (const Json::exception& e) {
    throw std::runtime_error(std::string("invalid application configuration: ") + e.what());
  }
}

std::string csp_text(const AppConfig& config) {
  std::string out;
  for (const auto& [name, sources] : config.csp) {
    // The separator goes before every directive but the first: img-src with 'self' and data:, then
    // font-src with 'self', gives "img-src 'self' data:; font-src 'self'".
    if (!out.empty()) out += "; ";
    out += name;
    for (const auto& s : sources) out += " " + s;
  }
  return out;
}

bool is_granted(const AppConfig& config, const std::string& module, const std::string& command) {
  // A module with no entry grants nothing.
  auto it = config.grants.find(module);
  return it != config.grants.end() && it->second.count(command) > 0;
}

}  // namespace shell
