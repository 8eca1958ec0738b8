/*
 * Switches a view's tooltip off on input, focus loss or unmapping through handlers connected to
 * the view's signals.
 */
#include "shell/gtk/tooltips.hpp"

#include <initializer_list>

namespace shell::gtk {
namespace {

void put_away(GtkWidget* view) {
  if (!gtk_widget_get_has_tooltip(view)) return;
  gtk_widget_set_has_tooltip(view, FALSE);
  // The new query makes GTK notice the cleared flag and hide a tooltip already on screen.
  gtk_widget_trigger_tooltip_query(view);
}

gboolean on_event(GtkWidget* view, GdkEvent*, gpointer) {
  put_away(view);
  // FALSE lets the event travel on to the view's own handling.
  return FALSE;
}

void on_unmap(GtkWidget* view, gpointer) { put_away(view); }

}  // namespace

void hide_tooltips_on_input(WebKitWebView* view) {
  for (const char* signal : {"button-press-event", "key-press-event", "focus-out-event"})
    g_signal_connect(view, signal, G_CALLBACK(on_event), nullptr);
  g_signal_connect(view, "unmap", G_CALLBACK(on_unmap), nullptr);
}

}  // namespace shell::gtk
