// The overlay's keyboard grab.
#include "shell/gtk/shell_impl.hpp"

namespace shell {

void GtkShell::Impl::take_keyboard(Win& w) {
  if (w.grabbed || w.grab_retry) return;
  w.grab_tries = 0;
  if (!try_grab(w)) w.grab_retry = g_timeout_add(kGrabRetryMs, &Impl::retry_grab, &w);
}

bool GtkShell::Impl::try_grab(Win& w) {
  GdkWindow* gdk = gtk_widget_get_window(w.window);
  if (!gdk || !gtk_widget_get_visible(w.window)) return true;
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(w.window));
  GdkGrabStatus status = gdk_seat_grab(seat, gdk, GDK_SEAT_CAPABILITY_KEYBOARD, FALSE, nullptr, nullptr,
                                       nullptr, nullptr);
  if (status == GDK_GRAB_SUCCESS) {
    w.grabbed = true;
    gtk_widget_grab_focus(GTK_WIDGET(w.view));
    trace("keyboard-grabbed " + w.label);
    return true;
  }
  if (++w.grab_tries < kGrabTries) return false;
  trace("keyboard-grab-failed " + w.label);
  return true;
}

gboolean GtkShell::Impl::retry_grab(gpointer data) {
  auto* w = static_cast<Win*>(data);
  if (!try_grab(*w)) return G_SOURCE_CONTINUE;
  w->grab_retry = 0;
  return G_SOURCE_REMOVE;
}

gboolean GtkShell::Impl::on_grab_broken(GtkWidget*, GdkEventGrabBroken* event, gpointer data) {
  auto* w = static_cast<Win*>(data);
  if (!event->keyboard || !w->grabbed) return FALSE;
  w->grabbed = false;
  if (gtk_widget_get_visible(w->window)) w->impl->take_keyboard(*w);
  return FALSE;
}

void GtkShell::Impl::on_overlay_unmap(GtkWidget*, gpointer data) {
  auto* w = static_cast<Win*>(data);
  if (w->grab_retry) g_source_remove(w->grab_retry);
  w->grab_retry = 0;
  if (w->grabbed) gdk_seat_ungrab(gdk_display_get_default_seat(gtk_widget_get_display(w->window)));
  w->grabbed = false;
}

}  // namespace shell
