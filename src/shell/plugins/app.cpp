#include "shell/plugins/app.hpp"

#include <cstdlib>
#include <filesystem>

#include "shell/gtk/shell.hpp"

namespace shell::plugins {

namespace {

// How this copy was installed: an AppImage, a system package, or null when run from a build.
Json bundle_type() {
  if (const char* a = std::getenv("APPIMAGE"); a && *a) return "appimage";
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  if (!ec && exe.rfind("/usr/", 0) == 0) return "deb";
  return nullptr;
}

}  // namespace

Plugin app_plugin() {
  Plugin p{"app", {}};
  p.commands["version"] = [](GtkShell& s, PluginCall, Respond r) { r(Reply::json(s.config().version)); };
  p.commands["name"] = [](GtkShell& s, PluginCall, Respond r) { r(Reply::json(s.config().product_name)); };
  p.commands["identifier"] = [](GtkShell& s, PluginCall, Respond r) { r(Reply::json(s.config().identifier)); };
  // The shell is built with the application and carries its version.
  p.commands["shell_version"] = [](GtkShell& s, PluginCall, Respond r) { r(Reply::json(s.config().version)); };
  p.commands["bundle_type"] = [](GtkShell&, PluginCall, Respond r) { r(Reply::json(bundle_type())); };
  p.commands["supports_multiple_windows"] = [](GtkShell&, PluginCall, Respond r) { r(Reply::json(true)); };
  // Application events reach the pages through the event channel; nothing to register natively.
  p.commands["register_listener"] = [](GtkShell&, PluginCall, Respond r) { r(Reply::null()); };
  p.commands["remove_listener"] = [](GtkShell&, PluginCall, Respond r) { r(Reply::null()); };
  return p;
}

}  // namespace shell::plugins
