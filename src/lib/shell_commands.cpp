#include "lib/commands.hpp"

namespace lib {

void register_shell_commands(Router&, Context&) {}

std::string setup_app(Context& ctx, bool hidden) {
  if (hidden) ctx.host.hide("main");
  return "";
}

void handle_window_event(Context& ctx, const std::string& label, const shell::WindowEvent& event) {
  if (event.kind == shell::WindowEvent::Kind::CloseRequested) ctx.host.hide(label);
}

}  // namespace lib
