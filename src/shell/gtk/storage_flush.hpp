#pragma once
#include <chrono>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace shell::gtk {

// The last step before the program exits. WebKit's network process keeps the pages' recent
// local-storage and IndexedDB writes for a moment and writes them when its connection to us
// closes; but WebKit's processes end with ours (a session's end kills them all), so what a page
// saved just before Quit can be lost. Destroys the windows (and so their views), drops the web
// context, and runs the main context until WebKit's child processes have ended, at most `bound`.
// Returns whether they all ended within it.
bool release_web_pages(std::vector<GtkWidget*> toplevels, WebKitWebContext* context, std::chrono::milliseconds bound);

}  // namespace shell::gtk
