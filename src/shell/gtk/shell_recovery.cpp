// Loading the pages again after the web process ended.
#include "shell/gtk/shell_impl.hpp"

namespace shell {

void GtkShell::Impl::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                                gpointer data) {
  auto* w = static_cast<Win*>(data);
  trace("web-process-terminated " + w->label + " reason " + std::to_string(static_cast<int>(reason)));
  Impl* impl = w->impl;
  if (impl->reload_timer) return;
  // A process that keeps ending is given longer each time (up to half a minute), not a reload loop.
  gint64 now = g_get_monotonic_time();
  impl->reload_delay_ms = now - impl->last_termination_us < 60 * G_USEC_PER_SEC
                              ? std::min<guint>(impl->reload_delay_ms * 2, kMaxReloadDelayMs)
                              : kReloadDelayMs;
  impl->last_termination_us = now;
  impl->reload_timer = g_timeout_add(impl->reload_delay_ms, &Impl::reload_pages, impl);
}

gboolean GtkShell::Impl::reload_pages(gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  impl->reload_timer = 0;
  for (Win* w : impl->order) {
    w->reloading = true;
    webkit_web_view_load_uri(w->view, w->url.c_str());
  }
  return G_SOURCE_REMOVE;
}

}  // namespace shell
