// The credential store over the Secret Service (libsecret). Each call runs the asynchronous API
// on a private main context with a cancellable that a time-out cancels, so a locked keyring
// waiting for a prompt, or a silent service, ends in an error instead of a hang.
#include <libsecret/secret.h>

#include "platform/linux/services.hpp"

namespace platform::linux_os {
namespace {

const SecretSchema* schema() {
  static const SecretSchema s = {
      "com.lettrick.desktop.Secret",
      SECRET_SCHEMA_NONE,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
  };
  return &s;
}

struct Pending {
  GAsyncResult* result = nullptr;
};

void on_done(GObject*, GAsyncResult* result, gpointer data) {
  static_cast<Pending*>(data)->result = G_ASYNC_RESULT(g_object_ref(result));
}

gboolean on_timeout(gpointer cancellable) {
  g_cancellable_cancel(G_CANCELLABLE(cancellable));
  return G_SOURCE_REMOVE;
}

// Starts one asynchronous call on a private main context, cancels it at the time-out, waits for
// its completion and hands the result to `finish`.
template <class Start, class Finish>
void bounded_call(std::chrono::milliseconds timeout, Start start, Finish finish) {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GCancellable* cancellable = g_cancellable_new();
  GSource* timer = g_timeout_source_new(static_cast<guint>(timeout.count()));
  g_source_set_callback(timer, on_timeout, cancellable, nullptr);
  g_source_attach(timer, context);

  Pending pending;
  start(cancellable, &pending);
  while (!pending.result) g_main_context_iteration(context, TRUE);
  finish(pending.result);

  g_object_unref(pending.result);
  g_source_destroy(timer);
  g_source_unref(timer);
  g_object_unref(cancellable);
  // Let sources of the finished call run down before the context goes.
  while (g_main_context_iteration(context, FALSE)) {
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
}

GHashTable* attributes(const std::string& service, const std::string& account) {
  GHashTable* a = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(a, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
  g_hash_table_insert(a, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
  return a;
}

std::string describe(GError* error, std::chrono::milliseconds timeout) {
  std::string text;
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    text = "Couldn't access platform secure storage: the keyring did not answer within " +
           std::to_string(timeout.count() / 1000) + " seconds (it may be locked)";
  } else if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
             g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
             (error->domain == G_DBUS_ERROR && error->code >= G_DBUS_ERROR_SPAWN_EXEC_FAILED &&
              error->code <= G_DBUS_ERROR_SPAWN_FAILED)) {
    text = "Couldn't access platform secure storage: no Secret Service is running (start a keyring, such as "
           "gnome-keyring, in your session)";
  } else if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED)) {
    text = "Couldn't access platform secure storage: the keyring is locked";
  } else if (error->domain == G_IO_ERROR) {
    text = std::string("Couldn't access platform secure storage: ") + error->message;
  } else {
    text = std::string("Platform secure storage failure: ") + error->message;
  }
  g_error_free(error);
  return text;
}

// libsecret keeps one connection to the service (and its session) for the process; after the
// service went away that connection stays broken. Dropping it lets the next call find a keyring
// started since.
std::string forget_service_on_error(std::string error) {
  if (!error.empty()) secret_service_disconnect();
  return error;
}

}  // namespace

std::string LibsecretStore::store(const std::string& service, const std::string& account, const std::string& value) {
  GHashTable* attrs = attributes(service, account);
  const std::string label = "Lettrick: " + account;
  std::string error;
  bounded_call(
      timeout_,
      [&](GCancellable* c, Pending* p) {
        secret_password_storev(schema(), attrs, SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), c, on_done, p);
      },
      [&](GAsyncResult* result) {
        GError* e = nullptr;
        if (!secret_password_store_finish(result, &e) && e) error = describe(e, timeout_);
        else if (e) g_error_free(e);
      });
  g_hash_table_unref(attrs);
  return forget_service_on_error(std::move(error));
}

std::string LibsecretStore::lookup(const std::string& service, const std::string& account,
                                   std::optional<std::string>& value) {
  value.reset();
  GHashTable* attrs = attributes(service, account);
  std::string error;
  bounded_call(
      timeout_,
      [&](GCancellable* c, Pending* p) { secret_password_lookupv(schema(), attrs, c, on_done, p); },
      [&](GAsyncResult* result) {
        GError* e = nullptr;
        gchar* secret = secret_password_lookup_finish(result, &e);
        if (e) {
          error = describe(e, timeout_);
        } else if (secret) {
          if (g_utf8_validate(secret, -1, nullptr)) value = std::string(secret);
          else error = "Data is not UTF-8 encoded";
        }
        secret_password_free(secret);
      });
  g_hash_table_unref(attrs);
  return forget_service_on_error(std::move(error));
}

std::string LibsecretStore::remove(const std::string& service, const std::string& account) {
  GHashTable* attrs = attributes(service, account);
  std::string error;
  bounded_call(
      timeout_,
      [&](GCancellable* c, Pending* p) { secret_password_clearv(schema(), attrs, c, on_done, p); },
      [&](GAsyncResult* result) {
        GError* e = nullptr;
        secret_password_clear_finish(result, &e);  // false without an error: nothing to remove
        if (e) error = describe(e, timeout_);
      });
  g_hash_table_unref(attrs);
  return forget_service_on_error(std::move(error));
}

}  // namespace platform::linux_os
