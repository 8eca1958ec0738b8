#pragma once
#include <memory>

#include "platform/desktop.hpp"

namespace platform {

// The X11 desktop: its own Display connection served by one thread (window queries, XTest keys,
// selection reads, the XFixes clipboard counter); clipboard writes go through GTK's clipboard on
// the main loop. Create it after GTK is initialised. nullptr when the display cannot be opened.
std::unique_ptr<Desktop> make_x11_desktop();

}  // namespace platform
