// Windows: creation and placement, closing, focus and our pop-ups.
#include "shell/gtk/shape.hpp"
#include "shell/gtk/shell_impl.hpp"
#include "shell/gtk/tooltips.hpp"

namespace shell {

namespace {

// A shown window of ours standing over `parent`: a menu or dialog it opened, or one opened from those.
GtkWidget* own_popup(GtkWindow* parent) {
  // GTK hands over the list but not the windows in it, so only the list is freed.
  GList* all = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* l = all; l && !found; l = l->next) {
    auto* t = GTK_WINDOW(l->data);
    if (t == parent || !gtk_widget_get_visible(GTK_WIDGET(t))) continue;
    // Climbs the chain of transient parents, so a menu opened from a dialog of `parent` counts as
    // much as the dialog itself.
    for (GtkWindow* up = gtk_window_get_transient_for(t); up && !found; up = gtk_window_get_transient_for(up))
      if (up == parent) found = GTK_WIDGET(t);
  }
  g_list_free(all);
  return found;
}

// The monitor under the pointer, else the primary one, else the first.
GdkMonitor* pointer_monitor(GdkDisplay* d) {
  if (GdkSeat* seat = gdk_display_get_default_seat(d))
    if (GdkDevice* pointer = gdk_seat_get_pointer(seat)) {
      int x = 0, y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      if (GdkMonitor* m = gdk_display_get_monitor_at_point(d, x, y)) return m;
    }
  if (GdkMonitor* m = gdk_display_get_primary_monitor(d)) return m;
  return gdk_display_get_monitor(d, 0);
}

}  // namespace

// Places the window over the whole monitor the pointer is on, or over 1280 by 800 at the origin if
// no monitor is found.
void cover_pointer_monitor(GtkWidget* window) {
  GdkRectangle geo{0, 0, 1280, 800};
  if (GdkMonitor* m = pointer_monitor(gtk_widget_get_display(window))) gdk_monitor_get_geometry(m, &geo);
  gtk_window_move(GTK_WINDOW(window), geo.x, geo.y);
  // The size is both requested and set: a window that is not resizable follows its request, a
  // resizable one follows the resize.
  gtk_widget_set_size_request(window, geo.width, geo.height);
  gtk_window_resize(GTK_WINDOW(window), geo.width, geo.height);
}

// Builds a window with its view, registers both and starts the load. A label that is already in
// use returns true and leaves the existing window as it is, whatever the new configuration says.
bool GtkShell::Impl::create(const WindowConfig& c) {
  if (find(c.label)) return true;
  auto win = std::make_unique<Win>();
  win->label = c.label;
  win->impl = this;
  // A pop-up window is not managed by the window manager, so nobody gives it the keyboard; that is
  // why take_keyboard is called at the end.
  GtkWidget* window = gtk_window_new(c.fullscreen ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL);
  if (!window) return false;
  GtkWindow* gw = GTK_WINDOW(window);
  if (c.title) gtk_window_set_title(gw, c.title->c_str());
  gtk_window_set_role(gw, c.label.c_str());
  if (c.fullscreen) {
    win->overlay = true;
    cover_pointer_monitor(window);
  } else {
    gtk_window_set_default_size(gw, c.width, c.height);
    // GTK sizes a fixed window by its request and not by its default size, so the request has to
    // carry the size.
    if (!c.resizable) gtk_widget_set_size_request(window, c.width, c.height);
  }
  gtk_window_set_resizable(gw, c.resizable);
  if (c.min_width || c.min_height) {
    GdkGeometry hints{};
    hints.min_width = c.min_width.value_or(0);
    hints.min_height = c.min_height.value_or(0);
    gtk_window_set_geometry_hints(gw, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  // Centring wins over a position. A position needs both values, and the test is whether they are
  // present, so 0, 0 is a valid place.
  if (c.center) gtk_window_set_position(gw, GTK_WIN_POS_CENTER);
  else if (c.x && c.y) gtk_window_move(gw, *c.x, *c.y);
  gtk_window_set_decorated(gw, c.decorations);
  gtk_window_set_keep_above(gw, c.always_on_top);
  if (c.visible_on_all_workspaces) gtk_window_stick(gw);
  gtk_window_set_skip_taskbar_hint(gw, c.skip_taskbar);
  gtk_window_set_skip_pager_hint(gw, c.skip_taskbar);
  gtk_window_set_accept_focus(gw, c.focus);
  gtk_window_set_focus_on_map(gw, c.focus);
  if (!c.focus) gtk_window_set_type_hint(gw, GDK_WINDOW_TYPE_HINT_UTILITY);
  if (c.transparent) {
    // The visual must be chosen before the window is realized below. Without an RGBA visual the
    // default one stays.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window)))
      gtk_widget_set_visual(window, visual);
    gtk_widget_set_app_paintable(window, TRUE);
  }

  WebKitUserContentManager* ucm = content_manager_for(c.label);
  // Our pages play their own sounds (cues, alarms) without a user gesture.
  WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  WebKitWebView* view;
  // The first view brings the context and later ones take it from that view. As they share one
  // process, its end takes down all pages, and reload_pages loads every window again.
  if (order.empty()) {
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", ucm,
                                        "settings", settings, "is-controlled-by-automation", options.automation,
                                        "website-policies", policies, nullptr));
  } else {
    // Related to the first view: every window shares one web process.
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", order.front()->view,
                                        "user-content-manager", ucm, "settings", settings,
                                        "is-controlled-by-automation", options.automation,
                                        "website-policies", policies, nullptr));
  }
  // The view holds its own references to both by now.
  g_object_unref(policies);
  g_object_unref(ucm);
  if (c.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  win->window = window;
  win->view = view;
  if (c.transparent) win->content = webkit_web_view_get_user_content_manager(view);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  Win* w = win.get();
  // The overlay's tint is its content: it is painted opaque instead. Clicks on the clipboard
  // popup's backdrop close it, so they stay the window's.
  if (c.transparent && !w->overlay) {
    w->shaped = true;
    gtk::attach_content_shape(window, view, c.label != "clipboard");
  }
  mark_opaque(*w);
  if (w->overlay) {
    g_signal_connect(window, "unmap", G_CALLBACK(on_overlay_unmap), w);
    g_signal_connect(window, "grab-broken-event", G_CALLBACK(on_grab_broken), w);
  }
  // The data differs by handler: those that cast to Win get the window record, the others get this
  // object. Passing the wrong one would still compile, since the cast is from an untyped pointer.
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), this);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), w);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), w);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), w);
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), w);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), w);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), w);
  gtk::watch_user_input(view);
  gtk::hide_tooltips_on_input(view);
  if (c.file_drop) {
    gtk::attach_file_drop(view, [this, label = c.label](const Json& p) { self->emit_to(label, "drag-drop", p); });
  }
  // `w` stays valid after the move, because the record itself stays where it is on the heap. The
  // window must be registered before the load starts, as on_decide_policy finds it by label to
  // install its page values.
  windows[c.label] = std::move(win);
  order.push_back(w);

  gtk_widget_show(GTK_WIDGET(view));
  gtk_widget_realize(window);  // hidden windows exist on the X server too
  // Kept in the record because reload_pages loads this address again.
  w->url = std::string(kOrigin) + c.url;
  webkit_web_view_load_uri(view, w->url.c_str());
  if (c.visible) gtk_widget_show(window);
  if (w->overlay && c.visible) take_keyboard(*w);
  return true;
}

// Passes the wish to close on as an event and leaves the window as it is; whoever receives the
// event decides what happens.
gboolean GtkShell::Impl::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<Win*>(data);
  w->impl->deliver_window_event(w, {WindowEvent::Kind::CloseRequested, {}});
  return TRUE;  // never destroyed by the user
}

gboolean GtkShell::Impl::on_focus_in(GtkWidget*, GdkEventFocus*, gpointer data) {
  auto* w = static_cast<Win*>(data);
  w->impl->deliver_window_event(w, {WindowEvent::Kind::Focused, {}});
  return FALSE;
}

// Losing focus to one of our own pop-ups does not count as leaving the window. The Unfocused event
// is held back, and on_popup_gone decides about it after the pop-up has hidden.
gboolean GtkShell::Impl::on_focus_out(GtkWidget* widget, GdkEventFocus*, gpointer data) {
  auto* w = static_cast<Win*>(data);
  if (GtkWidget* popup = own_popup(GTK_WINDOW(widget))) {
    w->impl->watch_popup(w, popup);
    return FALSE;
  }
  w->impl->deliver_window_event(w, {WindowEvent::Kind::Unfocused, {}});
  return FALSE;
}

// Watches one pop-up at a time. Repeated focus changes with the same pop-up return early, so its
// "hide" signal is not connected twice.
void GtkShell::Impl::watch_popup(Win* w, GtkWidget* popup) {
  if (w->popup == popup) return;
  unwatch_popup(w);
  w->popup = popup;
  w->popup_hidden = g_signal_connect(popup, "hide", G_CALLBACK(on_popup_hidden), w);
}

void GtkShell::Impl::unwatch_popup(Win* w) {
  if (w->popup) g_signal_handler_disconnect(w->popup, w->popup_hidden);
  w->popup = nullptr;
  w->popup_hidden = 0;
}

void GtkShell::Impl::on_popup_hidden(GtkWidget*, gpointer data) {
  auto* w = static_cast<Win*>(data);
  unwatch_popup(w);
  // The focus is not back yet at the moment of hiding. The delay gives it time to return before
  // on_popup_gone looks.
  g_timeout_add(kPopupRefocusMs, on_popup_gone, w);
}

gboolean GtkShell::Impl::on_popup_gone(gpointer data) {
  auto* w = static_cast<Win*>(data);
  auto* gw = GTK_WINDOW(w->window);
  // Nothing to report if another pop-up is already being watched, the window itself is hidden, or
  // it has the focus again.
  if (w->popup || !gtk_widget_get_visible(w->window) || gtk_window_is_active(gw)) return G_SOURCE_REMOVE;
  // A pop-up may have been opened from the one that closed; if it is still shown, the wait starts
  // over with it.
  if (GtkWidget* next = own_popup(gw)) w->impl->watch_popup(w, next);
  else w->impl->deliver_window_event(w, {WindowEvent::Kind::Unfocused, {}});
  return G_SOURCE_REMOVE;
}

// Reports moves only. This event also comes for a change of size, so the position is compared with
// the last one sent.
gboolean GtkShell::Impl::on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
  auto* w = static_cast<Win*>(data);
  GdkWindow* gw = gtk_widget_get_window(widget);
  if (!gw) return FALSE;
  int x, y;
  gdk_window_get_root_origin(gw, &x, &y);
  int scale = gdk_window_get_scale_factor(gw);
  // GDK gives logical units, and the events carry device pixels: 100, 50 at scale 2 becomes 200,
  // 100.
  x *= scale;
  y *= scale;
  if (x != w->last_x || y != w->last_y) {
    w->last_x = x;
    w->last_y = y;
    Json pos = {{"x", x}, {"y", y}};
    w->impl->send_event(*w, event_script("window-moved", pos));
    w->impl->deliver_window_event(w, {WindowEvent::Kind::Moved, {x, y}});
  }
  return FALSE;
}

}  // namespace shell
