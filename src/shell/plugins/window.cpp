/*
 * Builds the table of window commands that pages call by name. Handlers for one window are wrapped
 * by on_window, which resolves the label and passes on the body's reply; those about monitors, the
 * pointer or the list of windows take the call directly. GTK and GDK work in logical pixels, so
 * requested sizes and positions are clamped to the monitors unscaled, while positions and sizes in
 * answers are multiplied by a scale factor. The handlers use GTK directly and so belong on the
 * main thread, and they reply before returning.
 */
#include "shell/plugins/window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <functional>

#include "shell/gtk/shell.hpp"
#include "shell/plugins/util.hpp"
#include "shell/window_limits.hpp"

namespace shell::plugins {

namespace {

Json point_json(int x, int y) { return {{"x", x}, {"y", y}}; }
Json size_json(int w, int h) { return {{"width", w}, {"height", h}}; }

int scale_of(GtkWindow* w) { return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(w))); }

// Geometry comes from GDK in logical pixels and is scaled by the monitor's own factor: a 1920x1080
// area at x 1920 with scale 2 is reported as 3840x2160 at x 3840. No monitor becomes JSON null.
Json monitor_json(GdkMonitor* m) {
  if (!m) return nullptr;
  GdkRectangle geo;
  gdk_monitor_get_geometry(m, &geo);
  int scale = std::max(1, gdk_monitor_get_scale_factor(m));
  const char* model = gdk_monitor_get_model(m);
  return {{"name", model ? model : ""},
          {"position", point_json(geo.x * scale, geo.y * scale)},
          {"size", size_json(geo.width * scale, geo.height * scale)},
          {"scaleFactor", scale}};
}

// GDK has no primary monitor to give on some desktops, so the first one stands in. With no
// monitors at all this is null, which monitor_json accepts.
GdkMonitor* primary_of(GdkDisplay* d) {
  if (!d) return nullptr;
  GdkMonitor* m = gdk_display_get_primary_monitor(d);
  return m ? m : gdk_display_get_monitor(d, 0);
}

// Left unscaled, unlike monitor_json, because the clamping functions compare these areas with
// logical positions and sizes. A null display gives an empty list.
std::vector<Area> monitor_areas(GdkDisplay* d) {
  std::vector<Area> areas;
  for (int i = 0; d && i < gdk_display_get_n_monitors(d); ++i) {
    GdkRectangle g;
    gdk_monitor_get_geometry(gdk_display_get_monitor(d, i), &g);
    areas.push_back({g.x, g.y, g.width, g.height});
  }
  return areas;
}

// The GdkWindow exists only once the widget is realized; before that, every state reads as false.
bool has_state(GtkWindow* w, GdkWindowState state) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  return gdk && (gdk_window_get_state(gdk) & state);
}

// A command on one window: finds it by label (the calling window by default) and answers what
// `body` gives, or an error for an unknown label.
using WindowBody = std::function<Reply(GtkShell&, GtkWindow*, const std::string& label, const Json& args)>;

// The wrapper does the label lookup and sends the single reply, so a body always gets a non-null
// window and must return its answer instead of responding itself.
PluginCommand on_window(WindowBody body) {
  return [body = std::move(body)](GtkShell& shell, PluginCall call, Respond respond) {
    std::string label = target_label(call);
    GtkWindow* w = shell.gtk_window(label);
    if (!w) return respond(Reply::error("No window is labelled " + label));
    respond(body(shell, w, label, call.args));
  };
}

// Reads {x, y} or {width, height} in logical pixels, whole numbers within reason.
bool read_pair(const Json& args, const char* a, const char* b, int& va, int& vb, bool positive) {
  auto x = number_arg(args, a), y = number_arg(args, b);
  // NaN has to be caught here: it compares false with everything and would pass the range test
  // below.
  if (!x || !y || !std::isfinite(*x) || !std::isfinite(*y)) return false;
  // The bound also keeps the rounded values well inside int, so the casts below cannot overflow.
  if (std::fabs(*x) > 1e6 || std::fabs(*y) > 1e6) return false;
  va = static_cast<int>(std::lround(*x));
  vb = static_cast<int>(std::lround(*y));
  // The sign is tested after rounding: a width of 0.4 becomes 0 and is refused. The outputs may
  // already be written when this returns false.
  return !positive || (va > 0 && vb > 0);
}

// Walks the widget tree depth first and does not look inside a web view once found. Only the list
// from GTK is freed; the child widgets still belong to their container.
void find_views(GtkWidget* widget, std::vector<WebKitWebView*>& out) {
  if (WEBKIT_IS_WEB_VIEW(widget)) {
    out.push_back(WEBKIT_WEB_VIEW(widget));
    return;
  }
  if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* l = children; l; l = l->next) find_views(GTK_WIDGET(l->data), out);
    g_list_free(children);
  }
}

}  // namespace

Plugin window_plugin() {
  Plugin p{"window", {}};
  auto& c = p.commands;

  // ---- changing a window
  c["show"] = on_window([](GtkShell& s, GtkWindow*, const std::string& label, const Json&) {
    s.show(label);
    return Reply::null();
  });
  c["hide"] = on_window([](GtkShell& s, GtkWindow*, const std::string& label, const Json&) {
    s.hide(label);
    return Reply::null();
  });
  c["set_focus"] = on_window([](GtkShell& s, GtkWindow*, const std::string& label, const Json&) {
    s.focus(label);
    return Reply::null();
  });
  c["set_position"] = on_window([](GtkShell& s, GtkWindow* w, const std::string& label, const Json& args) {
    int x, y;
    if (!read_pair(args, "x", "y", x, y, false)) return Reply::error("set_position needs numbers x and y");
    Size size;
    // The current size is needed because the clamp keeps the whole window on the monitors, not
    // just its corner.
    gtk_window_get_size(w, &size.width, &size.height);
    // With one 1920x1080 monitor at the origin, an 800x600 window sent to (3000, -50) lands at
    // (1120, 0).
    s.set_position(label, clamp_window_position({x, y}, size, monitor_areas(gtk_widget_get_display(GTK_WIDGET(w)))));
    return Reply::null();
  });
  c["set_size"] = on_window([](GtkShell&, GtkWindow* w, const std::string&, const Json& args) {
    int width, height;
    if (!read_pair(args, "width", "height", width, height, true))
      return Reply::error("set_size needs positive numbers width and height");
    // Each side is limited separately, so proportions may change: 5000x400 on a single 1920x1080
    // monitor becomes 1920x400.
    Size size = clamp_window_size({width, height}, monitor_areas(gtk_widget_get_display(GTK_WIDGET(w))));
    width = size.width;
    height = size.height;
    // A window that the user may not resize keeps its default size as its fixed size.
    if (!gtk_window_get_resizable(w)) {
      gtk_widget_set_size_request(GTK_WIDGET(w), width, height);
      gtk_window_set_default_size(w, width, height);
    }
    gtk_window_resize(w, width, height);
    return Reply::null();
  });
  c["start_dragging"] = on_window([](GtkShell&, GtkWindow* w, const std::string&, const Json&) {
    // The drag is carried out on the window's GdkWindow, which an unrealized window does not have.
    if (!gtk_widget_get_realized(GTK_WIDGET(w))) return Reply::error("The window is not shown");
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(w)));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return Reply::error("No pointer to drag with");
    int x = 0, y = 0;
    // These root coordinates go to the drag call in GDK's own units, so they are not scaled as
    // cursor_position scales them.
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // The window manager moves the window while button 1 stays down.
    gtk_window_begin_move_drag(w, 1, x, y, gtk_get_current_event_time());
    return Reply::null();
  });
  // On a window the user may not resize this does nothing, yet still answers null rather than an
  // error.
  c["internal_toggle_maximize"] = on_window([](GtkShell&, GtkWindow* w, const std::string&, const Json&) {
    if (gtk_window_get_resizable(w)) {
      if (gtk_window_is_maximized(w)) gtk_window_unmaximize(w);
      else gtk_window_maximize(w);
    }
    return Reply::null();
  });

  // ---- queries
  c["scale_factor"] = on_window([](GtkShell&, GtkWindow* w, const std::string&, const Json&) {
    return Reply::json(scale_of(w));
  });
  // Reads the widget's visible flag, so a minimized or covered window still counts as visible.
  c["is_visible"] = on_window([](GtkShell&, GtkWindow* w, const std::string&, const Json&) {
    return Reply::json(gtk_widget_get_visible(GTK_WIDGET(w)) != FALSE);
  });
  c["outer_position"] = on_window([](GtkShell&, GtkWindow* w, const std::string&, const Json&) {
    int x = 0, y = 0, s = scale_of(w);
    // The root origin is the corner of the window manager's frame, where inner_position asks for
    // the window's own origin. Without a GdkWindow both fall back to the position GTK reports.
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w))) gdk_window_get_root_origin(gdk, &x, &y);
    else gtk_window_get_position(w, &x, &y);
    return Reply::json(point_json(x * s, y * s));
  });
  c["inner_position"] = on_window([](GtkShell&, GtkWindow* w, const std::string&, const Json&) {
    int x = 0, y = 0, s = scale_of(w);
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w))) gdk_window_get_origin(gdk, &x, &y);
    else gtk_window_get_position(w, &x, &y);
    return Reply::json(point_json(x * s, y * s));
  });
  c["inner_size"] = on_window([](GtkShell&, GtkWindow* w, const std::string&, const Json&) {
    int width = 0, height = 0, s = scale_of(w);
    gtk_window_get_size(w, &width, &height);
    return Reply::json(size_json(width * s, height * s));
  });
  // Measures with the window manager's frame included; before the window is realized there is no
  // frame to measure, and the answer equals inner_size.
  c["outer_size"] = on_window([](GtkShell&, GtkWindow* w, const std::string&, const Json&) {
    int s = scale_of(w);
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w))) {
      GdkRectangle frame;
      gdk_window_get_frame_extents(gdk, &frame);
      return Reply::json(size_json(frame.width * s, frame.height * s));
    }
    int width = 0, height = 0;
    gtk_window_get_size(w, &width, &height);
    return Reply::json(size_json(width * s, height * s));
  });
  c["current_monitor"] = on_window([](GtkShell&, GtkWindow* w, const std::string&, const Json&) {
    GdkDisplay* d = gtk_widget_get_display(GTK_WIDGET(w));
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
    // A window not yet realized is on no monitor, so the primary one is answered.
    GdkMonitor* m = gdk ? gdk_display_get_monitor_at_window(d, gdk) : primary_of(d);
    return Reply::json(monitor_json(m));
  });
  c["primary_monitor"] = [](GtkShell&, PluginCall, Respond respond) {
    respond(Reply::json(monitor_json(primary_of(gdk_display_get_default()))));
  };
  c["available_monitors"] = [](GtkShell&, PluginCall, Respond respond) {
    Json all = Json::array();
    if (GdkDisplay* d = gdk_display_get_default())
      for (int i = 0; i < gdk_display_get_n_monitors(d); ++i) all.push_back(monitor_json(gdk_display_get_monitor(d, i)));
    respond(Reply::json(all));
  };
  // The point is in physical pixels, as the queries report them, so each monitor's area is scaled
  // before the test. A point outside every monitor answers null, not an error.
  c["monitor_from_point"] = [](GtkShell&, PluginCall call, Respond respond) {
    int x, y;
    if (!read_pair(call.args, "x", "y", x, y, false)) return respond(Reply::error("monitor_from_point needs x and y"));
    GdkDisplay* d = gdk_display_get_default();
    for (int i = 0; d && i < gdk_display_get_n_monitors(d); ++i) {
      GdkMonitor* m = gdk_display_get_monitor(d, i);
      GdkRectangle g;
      gdk_monitor_get_geometry(m, &g);
      int s = std::max(1, gdk_monitor_get_scale_factor(m));
      // Right and bottom edges are exclusive: with two 1920-wide monitors side by side at scale 1,
      // x 1919 is on the left one and 1920 on the right one.
      if (x >= g.x * s && x < (g.x + g.width) * s && y >= g.y * s && y < (g.y + g.height) * s)
        return respond(Reply::json(monitor_json(m)));
    }
    respond(Reply::null());
  };
  c["cursor_position"] = [](GtkShell&, PluginCall, Respond respond) {
    GdkDisplay* d = gdk_display_get_default();
    GdkSeat* seat = d ? gdk_display_get_default_seat(d) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return respond(Reply::error("No pointer on this display"));
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // The factor comes from the monitor at the pointer, looked up with the unscaled point: (100,
    // 50) at scale 2 is reported as (200, 100).
    GdkMonitor* m = gdk_display_get_monitor_at_point(d, x, y);
    int s = m ? std::max(1, gdk_monitor_get_scale_factor(m)) : 1;
    respond(Reply::json(point_json(x * s, y * s)));
  };
  // Goes through all GTK toplevels, dialogs included, and keeps the labels of the web views inside
  // them. Views with an empty label are left out, so a toplevel without a labelled view adds
  // nothing.
  c["get_all_windows"] = [](GtkShell& shell, PluginCall, Respond respond) {
    Json labels = Json::array();
    GList* tops = gtk_window_list_toplevels();
    for (GList* l = tops; l; l = l->next) {
      std::vector<WebKitWebView*> views;
      find_views(GTK_WIDGET(l->data), views);
      for (auto* v : views)
        if (auto label = shell.label_of(v); !label.empty()) labels.push_back(label);
    }
    g_list_free(tops);
    respond(Reply::json(labels));
  };

  // Registers a yes-or-no query. The stored command holds its own copy of the test, while the
  // reference to the table is used only during registration and must not outlive this function.
  auto flag = [&c](const char* name, std::function<bool(GtkWindow*)> test) {
    c[name] = on_window([test](GtkShell&, GtkWindow* w, const std::string&, const Json&) {
      return Reply::json(test(w));
    });
  };
  flag("is_focused", [](GtkWindow* w) { return gtk_window_is_active(w) != FALSE; });
  flag("is_maximized", [](GtkWindow* w) { return gtk_window_is_maximized(w) != FALSE; });
  flag("is_minimized", [](GtkWindow* w) { return has_state(w, GDK_WINDOW_STATE_ICONIFIED); });
  flag("is_fullscreen", [](GtkWindow* w) { return has_state(w, GDK_WINDOW_STATE_FULLSCREEN); });
  flag("is_always_on_top", [](GtkWindow* w) { return has_state(w, GDK_WINDOW_STATE_ABOVE); });
  flag("is_decorated", [](GtkWindow* w) { return gtk_window_get_decorated(w) != FALSE; });
  flag("is_resizable", [](GtkWindow* w) { return gtk_window_get_resizable(w) != FALSE; });
  // The same test as is_resizable, matching internal_toggle_maximize, which acts only on resizable
  // windows.
  flag("is_maximizable", [](GtkWindow* w) { return gtk_window_get_resizable(w) != FALSE; });
  // Judged by the type hint: a window hinted as a dialog or utility answers false.
  flag("is_minimizable", [](GtkWindow* w) { return gtk_window_get_type_hint(w) == GDK_WINDOW_TYPE_HINT_NORMAL; });
  flag("is_closable", [](GtkWindow* w) { return gtk_window_get_deletable(w) != FALSE; });
  flag("is_enabled", [](GtkWindow* w) { return gtk_widget_is_sensitive(GTK_WIDGET(w)) != FALSE; });
  c["title"] = on_window([](GtkShell&, GtkWindow* w, const std::string&, const Json&) {
    const char* t = gtk_window_get_title(w);
    return Reply::json(t ? t : "");
  });
  // Dark when the application prefers it or the theme name ends in "-dark" or ":dark":
  // "Adwaita-dark" is dark, while "Adwaita" without the preference is light.
  c["theme"] = on_window([](GtkShell&, GtkWindow* w, const std::string&, const Json&) {
    GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(w));
    gboolean prefer_dark = FALSE;
    gchar* name = nullptr;
    // The name arrives as a newly allocated copy owned here, so it is freed after the suffix
    // tests; g_free accepts null.
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
    bool dark = prefer_dark || (name && g_str_has_suffix(name, "-dark")) || (name && g_str_has_suffix(name, ":dark"));
    g_free(name);
    return Reply::json(dark ? "dark" : "light");
  });
  return p;
}

}  // namespace shell::plugins
