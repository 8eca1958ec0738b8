/*
 * Cuts a window to the visible outline of its page on X11 screens without a compositor, where
 * transparent areas cannot be shown. Events that may change the page schedule a look; the look
 * requests a snapshot, and the snapshot's non-transparent region becomes the window shape. When a
 * compositor appears, the shape is removed. One Shaper per window carries the state through these
 * steps and outlives the window while snapshots are still pending.
 */
#include "shell/gtk/shape.hpp"

#include <initializer_list>

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

#include <vector>

namespace shell::gtk {
namespace {

// A change shows in the page a moment after its cause (a render, a transition): look soon, and
// once more a little later.
constexpr guint kFirstLookMs = 120;
constexpr guint kSecondLookMs = 450;

// Freed in one of two places: on_destroy when no snapshot is pending, else on_snapshot when the
// last one answers.
struct Shaper {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool input = false;
  bool shaped = false;
  guint timer = 0;
  bool second_look = false;
  gulong composited_handler = 0;
  int pending = 0;    // snapshots not answered yet
  bool gone = false;  // the window was destroyed: freed when the last snapshot answers
};

bool composited(const Shaper& s) { return gdk_screen_is_composited(gtk_widget_get_screen(s.window)); }

// Straight to the X server: GDK holds a toplevel's shape back until its size next changes.
void apply(Shaper& s, const cairo_region_t* region) {
  GdkWindow* gdk = gtk_widget_get_window(s.window);
  // Without a realized X11 window, as under Wayland, there is nothing to shape.
  if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return;
  Display* d = GDK_WINDOW_XDISPLAY(gdk);
  Window xid = GDK_WINDOW_XID(gdk);
  int scale = gdk_window_get_scale_factor(gdk);
  std::vector<XRectangle> rects;
  if (region) {
    for (int i = 0, n = cairo_region_num_rectangles(region); i < n; ++i) {
      cairo_rectangle_int_t r;
      cairo_region_get_rectangle(region, i, &r);
      // The X server counts device pixels: at scale 2, a rectangle at 10,20 of size 30x40 becomes
      // one at 20,40 of size 60x80.
      rects.push_back({static_cast<short>(r.x * scale), static_cast<short>(r.y * scale),
                       static_cast<unsigned short>(r.width * scale), static_cast<unsigned short>(r.height * scale)});
    }
  }
  // By default GDK ends the program on an X error; the trap ignores errors from these requests.
  gdk_x11_display_error_trap_push(gtk_widget_get_display(s.window));
  for (int kind : {ShapeBounding, ShapeInput}) {
    // Unless `input` was asked for, the area that takes clicks is not set here.
    if (kind == ShapeInput && !s.input) continue;
    // A null region takes the other branch, where a mask of None restores the unshaped window.
    if (region) XShapeCombineRectangles(d, xid, kind, 0, 0, rects.data(), static_cast<int>(rects.size()), ShapeSet, Unsorted);
    else XShapeCombineMask(d, xid, kind, 0, 0, None, ShapeSet);
  }
  gdk_x11_display_error_trap_pop_ignored(gtk_widget_get_display(s.window));
  s.shaped = region != nullptr;
}

void unshape(Shaper& s) {
  if (s.shaped) apply(s, nullptr);
}

void on_snapshot(GObject* source, GAsyncResult* result, gpointer data) {
  auto* s = static_cast<Shaper*>(data);
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
  // Counted down even when the snapshot failed, or the Shaper would never be freed.
  --s->pending;
  // Things may have changed since the request. `gone` is tested before the window is used, because
  // a destroyed window must not be touched.
  if (surface && !s->gone && gtk_widget_get_realized(s->window) && !composited(*s)) {
    cairo_region_t* region = gdk_cairo_region_create_from_surface(surface);
    // An unusable region leaves the shape as it was; an empty one would make the window vanish.
    if (usable_shape(region)) apply(*s, region);
    cairo_region_destroy(region);
  }
  if (surface) cairo_surface_destroy(surface);
  if (s->gone && s->pending == 0) delete s;
}

gboolean look(gpointer data) {
  auto* s = static_cast<Shaper*>(data);
  // Both paths below end this source, so its id is forgotten first; a later look stores a new one.
  s->timer = 0;
  if (composited(*s)) {
    unshape(*s);
    return G_SOURCE_REMOVE;
  }
  if (gtk_widget_get_mapped(s->window)) {
    // Counted before the request, so that destroying the window in the meantime leaves `s` alive
    // for the answer.
    ++s->pending;
    webkit_web_view_get_snapshot(s->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND,
                                 nullptr, &on_snapshot, s);
  }
  if (s->second_look) {
    s->second_look = false;
    // Kept in the same `timer` field, so a new change or the window's destruction cancels it too.
    s->timer = g_timeout_add(kSecondLookMs, &look, s);
  }
  return G_SOURCE_REMOVE;
}

void schedule(Shaper& s) {
  // Each change restarts the wait, so a burst of size changes leads to one pair of looks: 120 ms
  // after the last change and 450 ms after that.
  if (s.timer) g_source_remove(s.timer);
  s.second_look = true;
  s.timer = g_timeout_add(kFirstLookMs, &look, &s);
}

void on_change(GtkWidget*, gpointer data) { schedule(*static_cast<Shaper*>(data)); }
void on_allocate(GtkWidget*, GdkRectangle*, gpointer data) { schedule(*static_cast<Shaper*>(data)); }
gboolean on_pointer(GtkWidget*, GdkEvent*, gpointer data) {
  schedule(*static_cast<Shaper*>(data));
  // FALSE lets the view go on handling the pointer event.
  return FALSE;
}
void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_FINISHED) schedule(*static_cast<Shaper*>(data));
}
void on_composited(GdkScreen*, gpointer data) {
  auto* s = static_cast<Shaper*>(data);
  if (composited(*s)) unshape(*s);
  else schedule(*s);
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* s = static_cast<Shaper*>(data);
  if (s->timer) g_source_remove(s->timer);
  // The screen outlives the window and would otherwise call on_composited with a freed Shaper.
  if (s->composited_handler) g_signal_handler_disconnect(gtk_widget_get_screen(s->window), s->composited_handler);
  s->timer = 0;
  s->gone = true;
  if (s->pending == 0) delete s;
}

}  // namespace

// cairo_region_is_empty is not asked about a null region, which counts as unusable.
bool usable_shape(const cairo_region_t* region) { return region && !cairo_region_is_empty(region); }

void attach_content_shape(GtkWidget* window, WebKitWebView* view, bool input) {
  auto* s = new Shaper{window, view, input};
  g_signal_connect(window, "map", G_CALLBACK(on_change), s);
  g_signal_connect(window, "size-allocate", G_CALLBACK(on_allocate), s);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), s);
  // Hovering and clicking can change what the page draws without changing the window's size, so
  // they schedule a look as well.
  for (const char* signal : {"enter-notify-event", "leave-notify-event", "button-release-event"})
    g_signal_connect(view, signal, G_CALLBACK(on_pointer), s);
  s->composited_handler =
      g_signal_connect(gtk_widget_get_screen(window), "composited-changed", G_CALLBACK(on_composited), s);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), s);
}

}  // namespace shell::gtk
