#pragma once
// Desktop notifications through the notification server on the session bus.
#include "shell/plugin.hpp"

namespace shell::plugins {

// Commands: is_permission_granted (true when a notification server answers),
// request_permission ("granted" or "denied"), notify {title, body}.
Plugin notification_plugin();

}  // namespace shell::plugins
