#pragma once
#include <webkit2/webkit2.h>

namespace shell::gtk {

// WebKit changes a view's tooltip only when the pointer moves to another element, so a tooltip
// outlives the click that changed what lies under it (another page, a button that went busy).
// A press of a key or a button, the focus leaving and the view unmapping put it away; the next
// element the pointer reaches brings tooltips back.
void hide_tooltips_on_input(WebKitWebView* view);

}  // namespace shell::gtk
