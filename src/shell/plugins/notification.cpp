#include "shell/plugins/notification.hpp"

#include <gio/gio.h>
#include <libnotify/notify.h>

#include <memory>
#include <mutex>

#include "shell/gtk/shell.hpp"
#include "shell/plugins/util.hpp"

namespace shell::plugins {

namespace {

constexpr int kServerWaitMs = 3000;
constexpr const char* kNoServer = "No notification server is running on this desktop";

// Asks the notification server for its identity, waiting at most kServerWaitMs. Blocks: run it
// on a task thread. Returns "" when a server answered, else the reason.
std::string probe_server() {
  GError* err = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (!bus) {
    std::string text = std::string(kNoServer) + " (no session bus: " + err->message + ")";
    g_error_free(err);
    return text;
  }
  GVariant* out = g_dbus_connection_call_sync(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                              "org.freedesktop.Notifications", "GetServerInformation", nullptr,
                                              G_VARIANT_TYPE("(ssss)"), G_DBUS_CALL_FLAGS_NONE, kServerWaitMs,
                                              nullptr, &err);
  g_object_unref(bus);
  if (!out) {
    g_error_free(err);
    return kNoServer;
  }
  g_variant_unref(out);
  return "";
}

// libnotify is used from one task at a time.
std::mutex& notify_mutex() {
  static std::mutex m;
  return m;
}

// Whether the server shows markup in bodies. Call with libnotify initialised.
bool server_reads_markup() {
  bool markup = false;
  GList* caps = notify_get_server_caps();
  for (GList* l = caps; l; l = l->next)
    if (g_strcmp0(static_cast<const char*>(l->data), "body-markup") == 0) markup = true;
  g_list_free_full(caps, g_free);
  return markup;
}

}  // namespace

Plugin notification_plugin() {
  Plugin p{"notification", {}};
  p.commands["is_permission_granted"] = [](GtkShell& shell, PluginCall, Respond respond) {
    shell.spawn_task([respond] { respond(Reply::json(probe_server().empty())); });
  };
  p.commands["request_permission"] = [](GtkShell& shell, PluginCall, Respond respond) {
    shell.spawn_task([respond] { respond(Reply::json(probe_server().empty() ? "granted" : "denied")); });
  };
  p.commands["notify"] = [](GtkShell& shell, PluginCall call, Respond respond) {
    auto title = text_arg(call.args, "title");
    auto body = text_arg(call.args, "body");
    if (!title || title->empty()) return respond(Reply::error("A notification needs a title"));
    std::string app = shell.config().product_name;
    std::string entry = shell.config().identifier;
    shell.spawn_task([respond, app, entry, title = *title, body = body.value_or("")] {
      // Without a server libnotify would wait for the bus's long time-out; ask first, briefly.
      std::string error = probe_server();
      if (!error.empty()) return respond(Reply::error(error));
      std::lock_guard lock(notify_mutex());
      if (!notify_is_initted() && !notify_init(app.c_str()))
        return respond(Reply::error("The notification service could not be started"));
      // The body is plain text: escape it for servers that read markup there.
      std::string shown = body;
      if (server_reads_markup()) {
        gchar* escaped = g_markup_escape_text(body.c_str(), -1);
        shown = escaped;
        g_free(escaped);
      }
      NotifyNotification* n = notify_notification_new(title.c_str(), shown.empty() ? nullptr : shown.c_str(), nullptr);
      notify_notification_set_hint(n, "desktop-entry", g_variant_new_string(entry.c_str()));
      GError* err = nullptr;
      bool ok = notify_notification_show(n, &err);
      g_object_unref(n);
      if (!ok) {
        std::string text = std::string("The notification could not be shown: ") + (err ? err->message : "unknown error");
        if (err) g_error_free(err);
        return respond(Reply::error(text));
      }
      respond(Reply::null());
    });
  };
  return p;
}

}  // namespace shell::plugins
