#pragma once
#include "lib/context.hpp"

namespace lib {

// Gives the program the X11 desktop (platform.desktop), the XGrabKey global shortcuts routed to
// handle_global_shortcut, and the appindicator tray, and registers the managed states
// `Shortcuts` and `selection::Source`. Call once on the main thread, before the shell runs; the
// objects live as long as the process and reach GTK only once the loop has started.
void attach_x11(Context& ctx);

}  // namespace lib
