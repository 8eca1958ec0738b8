// One running program per data folder, by a unique name on the session bus.
#include "shell/gtk/shell_impl.hpp"

namespace shell {

// Makes a D-Bus object path from the identifier. Such a path may hold neither dots nor hyphens, so
// both become separators: "org.example.my-app" gives "/org/example/my/app". claim_instance
// registers this path and also calls it in the running program, so both launches must build it
// alike.
std::string GtkShell::Impl::instance_object_path() const {
  std::string path = "/" + config.identifier;
  for (char& c : path)
    if (c == '.' || c == '-') c = '/';
  return path;
}

// The bytes of the data folder's path are hashed into the name, so launches with different folders
// claim separate names and can run side by side. The "d" is needed because an element of a bus
// name may not begin with a digit, and the hex text can.
std::string GtkShell::Impl::instance_bus_name() const {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : self->app_data_dir().string()) h = (h ^ c) * 1099511628211ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return config.identifier + ".d" + hex;
}

void GtkShell::Impl::on_instance_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                                      GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  // Answered before the activation work, so the launch waiting in claim_instance is not held up by
  // it.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (g_strcmp0(method, "Activate") == 0 && impl->activate) impl->activate();
}

GtkShell::Impl::Instance GtkShell::Impl::claim_instance(std::string& error) {
  GError* err = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (!bus) {
    trace(std::string("no session bus, running alone: ") + err->message);
    g_error_free(err);
    return Instance::Alone;
  }
  const std::string name = instance_bus_name(), path = instance_object_path(), iface = instance_interface();
  // The object is there before the name, so a launch that finds the name can call it.
  const std::string xml = "<node><interface name='" + iface + "'><method name='Activate'/></interface></node>";
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml.c_str(), nullptr);
  static const GDBusInterfaceVTable vtable = {&Impl::on_instance_call, nullptr, nullptr, {}};
  guint object = g_dbus_connection_register_object(bus, path.c_str(), node->interfaces[0], &vtable, this, nullptr,
                                                   nullptr);
  // The registration keeps its own reference to the interface description.
  g_dbus_node_info_unref(node);
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", name.c_str(), 4u /* DBUS_NAME_FLAG_DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &err);
  if (!reply) {
    trace(std::string("could not own the program's bus name, running alone: ") + err->message);
    g_error_free(err);
    return Instance::Alone;
  }
  guint32 answer = 0;
  g_variant_get(reply, "(u)", &answer);
  g_variant_unref(reply);
  // Without queueing, a name held by another program is refused at once instead of being promised
  // for later.
  if (answer == 1 /* primary owner */ || answer == 4 /* already owner */) return Instance::First;  // bus kept open
  g_dbus_connection_unregister_object(bus, object);
  // HandedOver is also the result when activate_running is off; the running program is then not
  // called at all.
  Instance result = Instance::HandedOver;
  if (options.activate_running) {
    // The running program answers once its main loop runs; allow for a slow start.
    GVariant* done = g_dbus_connection_call_sync(bus, name.c_str(), path.c_str(), iface.c_str(), "Activate",
                                                 nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 25000, nullptr, &err);
    if (done) {
      g_variant_unref(done);
    } else {
      error = config.product_name + " is already running but did not answer: " + err->message;
      g_error_free(err);
      result = Instance::Failed;
    }
  }
  g_object_unref(bus);
  return result;
}

}  // namespace shell
