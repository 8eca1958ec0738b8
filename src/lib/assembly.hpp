#pragma once
#include <memory>
#include <vector>

#include "platform/platform.hpp"
#include "shell/gtk/shell.hpp"

namespace lib {

// The real operating-system services; kept alive by the returned holder.
struct RealPlatform {
  platform::Platform platform;
  std::vector<std::shared_ptr<void>> owned;
};
std::unique_ptr<RealPlatform> make_real_platform();

// The managed states, in their order of registration.
void register_states(shell::Host& host);

// The shell's plug-ins, in their order of registration.
void register_plugins(shell::GtkShell& shell);

}  // namespace lib
