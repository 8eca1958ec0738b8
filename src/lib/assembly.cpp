#include "lib/assembly.hpp"

namespace lib {

std::unique_ptr<RealPlatform> make_real_platform() {
  auto real = std::make_unique<RealPlatform>();
  return real;
}

void register_states(shell::Host&) {}

void register_plugins(shell::GtkShell&) {}

}  // namespace lib
