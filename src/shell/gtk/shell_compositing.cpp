// Compositing changes: transparent windows with and without a compositor.
#include "shell/gtk/shell_impl.hpp"

namespace shell {

void GtkShell::Impl::on_composited_changed(GdkScreen* screen, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  impl->composited = gdk_screen_is_composited(screen);
  trace(std::string("composited ") + (impl->composited ? "on" : "off"));
  for (Win* w : impl->order) {
    if (!w->content) continue;
    impl->mark_opaque(*w);
    if (gtk_widget_get_visible(w->window)) repaint_afresh(*w);
    else w->repaint = true;
  }
}

void GtkShell::Impl::repaint_afresh(Win& w) {
  GtkAllocation a;
  gtk_widget_get_allocation(GTK_WIDGET(w.view), &a);
  gtk_widget_set_size_request(GTK_WIDGET(w.view), a.width + 1, a.height);
  g_timeout_add(kRepaintNudgeMs, &Impl::end_repaint_nudge, w.view);
}

gboolean GtkShell::Impl::end_repaint_nudge(gpointer view) {
  gtk_widget_set_size_request(GTK_WIDGET(view), -1, -1);
  return G_SOURCE_REMOVE;
}

void GtkShell::Impl::mark_opaque(Win& w) {
  if (!w.content) return;
  std::string script = std::string("document.documentElement&&document.documentElement.toggleAttribute("
                                   "'data-opaque',") + (composited || w.shaped ? "false" : "true") + ")";
  if (w.opaque_script) {
    webkit_user_content_manager_remove_script(w.content, w.opaque_script);
    webkit_user_script_unref(w.opaque_script);
  }
  w.opaque_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(w.content, w.opaque_script);
  evaluate(w, script);  // the page already shown
}

}  // namespace shell
