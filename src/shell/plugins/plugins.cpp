/*
 * Calls the factory of each built-in module once and gathers the plug-ins into a fresh list,
 * keeping nothing between calls.
 */
#include "shell/plugins/plugins.hpp"

#include "shell/plugins/app.hpp"
#include "shell/plugins/autostart.hpp"
#include "shell/plugins/clipboard.hpp"
#include "shell/plugins/dialog.hpp"
#include "shell/plugins/event.hpp"
#include "shell/plugins/http.hpp"
#include "shell/plugins/notification.hpp"
#include "shell/plugins/opener.hpp"
#include "shell/plugins/window.hpp"

namespace shell::plugins {

std::vector<Plugin> builtin_plugins(const PluginSettings& settings) {
  std::vector<Plugin> all;
  all.push_back(dialog_plugin());
  all.push_back(http_plugin());
  all.push_back(notification_plugin());
  all.push_back(opener_plugin());
  all.push_back(clipboard_plugin());
  // The one factory here that takes a setting; the arguments pass through unchanged from the
  // caller's PluginSettings.
  all.push_back(autostart_plugin(settings.autostart_args));
  all.push_back(window_plugin());
  all.push_back(app_plugin());
  all.push_back(event_plugin());
  return all;
}

}  // namespace shell::plugins
