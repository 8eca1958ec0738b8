#pragma once
#include <memory>

#include "shell/tray.hpp"

namespace shell {

// The tray over libayatana-appindicator: a StatusNotifierItem with its menu exported over
// D-Bus (com.canonical.dbusmenu) when the session has a StatusNotifierWatcher, otherwise a
// GtkStatusIcon. The middle click (the indicator's secondary activation) reports a left click
// on the icon; tray hosts handle the primary click themselves.
std::unique_ptr<Tray> make_appindicator_tray();

}  // namespace shell
