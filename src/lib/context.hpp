#pragma once
#include "platform/platform.hpp"
#include "shell/host.hpp"

namespace shell {
class GlobalShortcuts;
class Tray;
}  // namespace shell

namespace lib {

class Router;

// What command handlers and the set-up step reach: the shell and the operating system.
struct Context {
  shell::Host& host;
  platform::Platform& platform;
  shell::GlobalShortcuts* shortcuts = nullptr;
  shell::Tray* tray = nullptr;
};

}  // namespace lib
