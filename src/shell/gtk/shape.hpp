#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace shell::gtk {

// Without a compositor the clear parts of a transparent window cannot show what lies behind it:
// the window is cut to what its page draws instead (the X Shape extension), from a snapshot of
// the view taken when the window maps, changes size, finishes loading or the pointer comes, goes
// or clicks. `input`: clicks outside the drawn parts go through to the windows below too. With a
// compositor the window has no shape. Lives as long as the window.
void attach_content_shape(GtkWidget* window, WebKitWebView* view, bool input);

// Whether `region`, the parts of a snapshot more than half opaque, is usable as a window's
// shape: an empty one (a page not drawn yet) would make the window vanish.
bool usable_shape(const cairo_region_t* region);

}  // namespace shell::gtk
