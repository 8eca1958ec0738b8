/*
 * Fills in the desktop, shortcuts and tray that ctx lacks, leaving any already set as they are.
 * The managed states come first because the shortcut handler looks its hotkeys up in `Shortcuts`.
 */
#include "lib/x11.hpp"

#include "lib/shortcuts.hpp"
#include "platform/desktop.hpp"
#include "platform/x11/desktop.hpp"
#include "selection/source.hpp"
#include "shell/gtk/tray.hpp"
#include "shell/gtk/x11_shortcuts.hpp"

namespace lib {

void attach_x11(Context& ctx) {
  ctx.host.states().manage(Shortcuts{});
  ctx.host.states().manage(selection::Source{});
  // Process-lifetime objects: never destroyed, so nothing runs after the loop has ended.
  if (!ctx.platform.desktop) ctx.platform.desktop = platform::make_x11_desktop().release();
  if (!ctx.shortcuts) {
    ctx.shortcuts = shell::make_x11_shortcuts().release();
    // The result may be null; the code in shortcuts.cpp checks for that.
    if (ctx.shortcuts)
      ctx.shortcuts->set_handler(
          [&ctx](const shell::Hotkey& hotkey, shell::ShortcutState state) { handle_global_shortcut(ctx, hotkey, state); });
  }
  if (!ctx.tray) ctx.tray = shell::make_appindicator_tray().release();
}

}  // namespace lib
