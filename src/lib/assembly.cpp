#include "lib/assembly.hpp"

#include "audio/module.hpp"
#include "clipboard_history/history.hpp"
#include "platform/linux/services.hpp"
#include "shell/plugins/plugins.hpp"

namespace lib {

std::unique_ptr<RealPlatform> make_real_platform() {
  auto real = std::make_unique<RealPlatform>();
  platform::linux_os::install_services(real->platform, real->owned, "com.lettrick.desktop");
  std::shared_ptr<platform::AudioCapture> capture = audio::lazy_capture();  // PulseAudio loaded at first use
  real->platform.capture = capture.get();
  real->owned.push_back(capture);
  return real;
}

void register_states(shell::Host& host) { host.states().manage(clipboard_history::State{}); }

void register_plugins(shell::GtkShell& shell) {
  // Start at log-in launches the program hidden, to the tray.
  for (auto& p : shell::plugins::builtin_plugins({{"--hidden"}})) shell.add_plugin(std::move(p));
}

}  // namespace lib
