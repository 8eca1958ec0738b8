#include "shell/gtk/shell.hpp"

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "shell/assets.hpp"
#include "shell/gtk/downloads.hpp"
#include "shell/json_input.hpp"
#include "shell/plugins/opener.hpp"
#include "shell/gtk/file_drop.hpp"
#include "shell/serial_queue.hpp"

namespace shell {

namespace {

constexpr const char* kScheme = "lettrick";
constexpr const char* kOrigin = "lettrick://localhost/";

bool trace_enabled() {
  static const bool on = [] {
    const char* v = std::getenv("LETTRICK_TRACE");
    return v && *v && std::string(v) != "0";
  }();
  return on;
}

void trace(const std::string& line) {
  if (trace_enabled()) std::fprintf(stderr, "lettrick-trace: %s\n", line.c_str());
}

double ms_since_start() {
  static const auto t0 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Small pool: idle workers are reused, a new one starts when none is idle, idle ones end after a while.
class TaskPool {
 public:
  void spawn(std::function<void()> work) {
    std::unique_lock lock(mutex_);
    queue_.push_back(std::move(work));
    if (idle_ > 0) {
      cv_.notify_one();
      return;
    }
    ++threads_;
    std::thread([this] { worker(); }).detach();
  }

 private:
  void worker() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (queue_.empty()) {
        ++idle_;
        bool got = cv_.wait_for(lock, std::chrono::seconds(20), [this] { return !queue_.empty(); });
        --idle_;
        if (!got) break;
      }
      auto work = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      work();
      lock.lock();
    }
    --threads_;
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  int idle_ = 0;
  int threads_ = 0;
};

std::string read_request_body(WebKitURISchemeRequest* req) {
  std::string out;
  GInputStream* s = webkit_uri_scheme_request_get_http_body(req);
  if (!s) return out;
  char buf[65536];
  gssize n;
  GError* err = nullptr;
  while ((n = g_input_stream_read(s, buf, sizeof buf, nullptr, &err)) > 0) out.append(buf, static_cast<size_t>(n));
  if (err) g_error_free(err);
  g_object_unref(s);
  return out;
}

void finish(WebKitURISchemeRequest* req, int status, const std::string& type, const std::string& body,
            const std::string* csp = nullptr) {
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* r = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(r, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(r, type.c_str());
  // The page only sees headers set here, the content type included.
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(h, "Content-Type", type.c_str());
  soup_message_headers_append(h, "Cache-Control", "no-store");
  if (csp) soup_message_headers_append(h, "Content-Security-Policy", csp->c_str());
  webkit_uri_scheme_response_set_http_headers(r, h);
  webkit_uri_scheme_request_finish_with_response(req, r);
  g_object_unref(r);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void finish_reply(WebKitURISchemeRequest* req, const Reply& reply) {
  switch (reply.kind) {
    case Reply::Kind::Json:
      finish(req, 200, "application/json", reply.value.dump(-1, ' ', false, Json::error_handler_t::replace));
      break;
    case Reply::Kind::Bytes:
      finish(req, 200, "application/octet-stream", reply.data);
      break;
    case Reply::Kind::Error:
      finish(req, 500, "text/plain; charset=utf-8", reply.data);
      break;
  }
}

std::string event_script(std::string_view event, const Json& payload) {
  // ensure_ascii keeps U+2028/U+2029 and the like out of the script text.
  return "window.__lettrickEvent&&window.__lettrickEvent(" + Json(std::string(event)).dump(-1, ' ', true) + "," +
         payload.dump(-1, ' ', true, Json::error_handler_t::replace) + ")";
}

bool is_our_uri(const char* uri) { return uri && g_str_has_prefix(uri, kOrigin); }

// A shown window of ours standing over `parent`: a menu or dialog it opened, or one opened from those.
GtkWidget* own_popup(GtkWindow* parent) {
  GList* all = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* l = all; l && !found; l = l->next) {
    auto* t = GTK_WINDOW(l->data);
    if (t == parent || !gtk_widget_get_visible(GTK_WIDGET(t))) continue;
    for (GtkWindow* up = gtk_window_get_transient_for(t); up && !found; up = gtk_window_get_transient_for(up))
      if (up == parent) found = GTK_WIDGET(t);
  }
  g_list_free(all);
  return found;
}

// Ends the main loop. What we own on the clipboard outlives us: when gtk_main returns it hands
// storable clipboards to the desktop's clipboard manager (nothing happens when we own nothing).
void end_main_loop() {
  gtk_clipboard_set_can_store(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), nullptr, 0);
  gtk_main_quit();
}

// How long after a pop-up hides the focus may take to come back to its window.
constexpr guint kPopupRefocusMs = 250;
// How long after the web process ended the pages are loaded again (every view hears of it).
constexpr guint kReloadDelayMs = 200;
constexpr guint kMaxReloadDelayMs = 30000;

// The overlay asks for the keyboard every 50 ms while another client holds it, for up to 5 s.
constexpr guint kGrabRetryMs = 50;
constexpr int kGrabTries = 100;

// How long a web view keeps its one pixel more when it is made to paint afresh.
constexpr guint kRepaintNudgeMs = 200;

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

// Places a full-screen pop-up over the whole monitor under the pointer.
void cover_pointer_monitor(GtkWidget* window) {
  GdkRectangle geo{0, 0, 1280, 800};
  if (GdkMonitor* m = pointer_monitor(gtk_widget_get_display(window))) gdk_monitor_get_geometry(m, &geo);
  gtk_window_move(GTK_WINDOW(window), geo.x, geo.y);
  gtk_widget_set_size_request(window, geo.width, geo.height);
  gtk_window_resize(GTK_WINDOW(window), geo.width, geo.height);
}

// Sets the application icon as every window's default icon, in the sizes window managers use
// (GDK leaves larger images out of the window property).
void set_default_icon(const std::string& png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
            gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* image = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (!image) {
    if (!ok) gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
    trace("the application icon is not a readable image");
    return;
  }
  GList* icons = nullptr;
  for (int size : {16, 24, 32, 48, 64})
    icons = g_list_append(icons, gdk_pixbuf_scale_simple(image, size, size, GDK_INTERP_BILINEAR));
  gtk_window_set_default_icon_list(icons);
  g_list_free_full(icons, g_object_unref);
  g_object_unref(loader);
}

// The context menu's entries that edit text: all a text field offers.
bool is_editing_entry(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
      return true;
    default:
      return false;
  }
}

// Keeps the editing entries of a menu (and single separators between them); the kept entries'
// names go to the trace.
void keep_editing_entries(WebKitContextMenu* menu, std::string& kept) {
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  bool after_entry = false;
  WebKitContextMenuItem* separator = nullptr;
  for (GList* l = items; l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    if (webkit_context_menu_item_is_separator(item)) {
      if (!after_entry || separator) webkit_context_menu_remove(menu, item);
      else separator = item;
      continue;
    }
    WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
    if (!is_editing_entry(action)) {
      webkit_context_menu_remove(menu, item);
      continue;
    }
    after_entry = true;
    separator = nullptr;
    GEnumClass* names = G_ENUM_CLASS(g_type_class_ref(WEBKIT_TYPE_CONTEXT_MENU_ACTION));
    GEnumValue* v = g_enum_get_value(names, action);
    kept += (kept.empty() ? "" : " ") + std::string(v ? v->value_nick : "?");
    g_type_class_unref(names);
  }
  if (separator) webkit_context_menu_remove(menu, separator);
  g_list_free(items);
}

}  // namespace

struct Win {
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::string url;  // the page address, loaded again when the web process ends
  bool loaded = false;
  bool reloading = false;
  int last_x = INT32_MIN, last_y = INT32_MIN;
  GtkShell::Impl* impl = nullptr;
  GtkWidget* popup = nullptr;  // the pop-up of ours that took the focus, until it hides
  gulong popup_hidden = 0;
  bool overlay = false;  // a full-screen pop-up: it covers the monitor under the pointer
  bool grabbed = false;  // the overlay holds the keyboard
  guint grab_retry = 0;
  int grab_tries = 0;
  WebKitUserContentManager* content = nullptr;  // transparent windows: for the opaque mark
  WebKitUserScript* opaque_script = nullptr;
  bool repaint = false;  // shown next: its view is painted afresh
};

struct GtkShell::Impl {
  GtkShell* self = nullptr;
  AppConfig config;
  ShellOptions options;
  std::string csp;
  std::map<std::string, Plugin> plugins;
  CommandHandler command_handler;
  WindowEventHandler window_event_handler;
  SetupHandler setup;
  ActivateHandler activate;

  WebKitWebContext* context = nullptr;
  WebKitSettings* settings = nullptr;
  std::map<std::string, std::unique_ptr<Win>, std::less<>> windows;
  std::vector<Win*> order;  // creation order; the first view is every other view's related view

  std::thread::id main_thread;
  TaskPool pool;
  // Work handed to the main loop, in order.
  SerialQueue queue{[](int (*run)(void*), void* data) {
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run, data, nullptr);
  }};
  int exit_code = 0;
  bool running = false;
  bool composited = true;
  size_t pages_loaded = 0;
  guint reload_timer = 0;
  guint reload_delay_ms = kReloadDelayMs;
  gint64 last_termination_us = G_MININT64 / 2;

  Win* find(std::string_view label) {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
  }

  void post(std::function<void()> work) { queue.post(std::move(work)); }

  // Runs `work` on the main thread and waits for its result.
  template <class T>
  T on_main(std::function<T()> work) {
    if (std::this_thread::get_id() == main_thread || !running) return work();
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    post([promise, work = std::move(work)] { promise->set_value(work()); });
    return future.get();
  }

  void with_window(std::string_view label, std::function<void(Win&)> work) {
    std::string l(label);
    auto run = [this, l, work = std::move(work)] {
      if (Win* w = find(l)) work(*w);
    };
    if (std::this_thread::get_id() == main_thread || !running) run();
    else post(std::move(run));
  }

  void deliver_window_event(Win* w, const WindowEvent& ev) {
    if (window_event_handler) window_event_handler(w->label, ev);
  }

  void evaluate(Win& w, const std::string& script) {
    webkit_web_view_evaluate_javascript(w.view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  // ---- one running program per data folder, by a unique name on the session bus
  enum class Instance { First, Alone, HandedOver, Failed };

  std::string instance_object_path() const {
    std::string path = "/" + config.identifier;
    for (char& c : path)
      if (c == '.' || c == '-') c = '/';
    return path;
  }

  // The application identifier and a hash of the data folder: programs of different data folders
  // (other users' sessions, tests) never hand over to each other.
  std::string instance_bus_name() const {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : self->app_data_dir().string()) h = (h ^ c) * 1099511628211ull;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return config.identifier + ".d" + hex;
  }

  std::string instance_interface() const { return config.identifier + ".Instance"; }

  static void on_instance_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                               GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (g_strcmp0(method, "Activate") == 0 && impl->activate) impl->activate();
  }

  Instance claim_instance(std::string& error) {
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
    if (answer == 1 /* primary owner */ || answer == 4 /* already owner */) return Instance::First;  // bus kept open
    g_dbus_connection_unregister_object(bus, object);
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

  // ---- the custom scheme: pages, application commands, plug-in commands
  static void on_scheme_request(WebKitURISchemeRequest* req, gpointer data) {
    static_cast<Impl*>(data)->handle_request(req);
  }

  void handle_request(WebKitURISchemeRequest* req) {
    std::string path = webkit_uri_scheme_request_get_path(req) ? webkit_uri_scheme_request_get_path(req) : "/";
    bool ipc = g_str_has_prefix(path.c_str(), "/__ipc/");
    bool plugin = g_str_has_prefix(path.c_str(), "/__plugin/");
    if (!ipc && !plugin) {
      serve_asset(req, path);
      return;
    }
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(req);
    std::string label = self->label_of(view);
    const char* method = webkit_uri_scheme_request_get_http_method(req);
    if (label.empty() || !is_our_uri(webkit_web_view_get_uri(view))) {
      finish(req, 403, "text/plain; charset=utf-8", "Calls are accepted from Lettrick's own pages only");
      return;
    }
    if (!method || std::string(method) != "POST") {
      finish(req, 405, "text/plain; charset=utf-8", "Calls must use POST");
      return;
    }
    trace("call " + label + " " + path.substr(ipc ? 7 : 10));
    std::string body = read_request_body(req);
    Json args = Json::object();
    JsonInput parsed = body.empty() ? JsonInput::Ok : parse_json_input(body, args);
    if (parsed == JsonInput::Ok && !args.is_object()) parsed = JsonInput::Invalid;
    if (parsed != JsonInput::Ok) {
      finish(req, 500, "text/plain; charset=utf-8", arguments_error(parsed));
      return;
    }
    g_object_ref(req);
    auto answered = std::make_shared<std::atomic<bool>>(false);
    Respond respond = [this, req, answered](Reply reply) {
      if (answered->exchange(true)) return;
      auto done = [req, reply = std::move(reply)] {
        finish_reply(req, reply);
        g_object_unref(req);
      };
      if (std::this_thread::get_id() == main_thread) done();
      else post(std::move(done));
    };
    if (ipc) {
      std::string command = path.substr(7);
      if (!command_handler) {
        respond(Reply::error("Command " + command + " not found"));
        return;
      }
      command_handler(label, command, std::move(args), std::move(respond));
      return;
    }
    std::string rest = path.substr(10);
    auto slash = rest.find('/');
    std::string module = slash == std::string::npos ? rest : rest.substr(0, slash);
    std::string command = slash == std::string::npos ? "" : rest.substr(slash + 1);
    if (!is_granted(config, module, command)) {
      respond(Reply::error(module + "." + command + " not allowed: it is not granted to the pages"));
      return;
    }
    auto p = plugins.find(module);
    auto c = p == plugins.end() ? decltype(p->second.commands.end()){} : p->second.commands.find(command);
    if (p == plugins.end() || c == p->second.commands.end()) {
      respond(Reply::error(module + "." + command + " is not available in this build"));
      return;
    }
    c->second(*self, PluginCall{label, module, command, std::move(args)}, std::move(respond));
  }

  void serve_asset(WebKitURISchemeRequest* req, std::string path) {
    if (path.empty() || path == "/") path = "/index.html";
    const Asset* a = find_asset(embedded_assets(), path);
    if (!a) {
      GError* e = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found: %s", path.c_str());
      webkit_uri_scheme_request_finish_error(req, e);
      g_error_free(e);
      return;
    }
    auto content = brotli_decode(a->data, a->size);
    if (!content) {
      GError* e = g_error_new(G_IO_ERROR, G_IO_ERROR_INVALID_DATA, "Damaged asset: %s", path.c_str());
      webkit_uri_scheme_request_finish_error(req, e);
      g_error_free(e);
      return;
    }
    std::string type = content_type_for(path);
    bool html = type == "text/html";
    if (html || type.rfind("text/", 0) == 0) type += "; charset=utf-8";
    finish(req, 200, type, *content, html ? &csp : nullptr);
  }

  // ---- web views
  WebKitUserContentManager* content_manager_for(const std::string& label) {
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    Json boot = {{"label", label},
                 {"serviceBase", options.service_base},
                 {"version", config.version},
                 {"identifier", config.identifier},
                 {"productName", config.product_name}};
    for (const auto& [name, value] : options.boot_extra.items())
      if (!boot.contains(name)) boot[name] = value;
    std::string script = "window.__LETTRICK__=Object.freeze(" + boot.dump(-1, ' ', true) + ");";
    WebKitUserScript* us = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, us);
    webkit_user_script_unref(us);
    return ucm;
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_our_uri(uri)) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    if (gtk::is_page_download(uri, kOrigin)) {
      webkit_policy_decision_download(decision);
      return TRUE;
    }
    // Never leave our pages: outside web and mail addresses go to the user's default handler.
    webkit_policy_decision_ignore(decision);
    if (uri && webkit_navigation_action_is_user_gesture(action) &&
        (g_str_has_prefix(uri, "https://") || g_str_has_prefix(uri, "http://") || g_str_has_prefix(uri, "mailto:"))) {
      std::string address = g_str_has_prefix(uri, "mailto:") ? plugins::mailto_without_attachments(uri) : uri;
      plugins::run_opener({"xdg-open", address}, [address](std::string error) {
        if (!error.empty()) trace("could not open " + address + ": " + error);
      });
    }
    return TRUE;
  }

  static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
    // The microphone, for our own pages only; everything else is refused.
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) && is_our_uri(webkit_web_view_get_uri(view)) &&
        webkit_user_media_permission_is_for_audio_device(WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request)) &&
        !webkit_user_media_permission_is_for_video_device(WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request))) {
      webkit_permission_request_allow(request);
    } else {
      webkit_permission_request_deny(request);
    }
    return TRUE;
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent ev, gpointer data) {
    auto* w = static_cast<Win*>(data);
    if (ev == WEBKIT_LOAD_FINISHED && w->reloading) {
      w->reloading = false;
      trace("page-reloaded " + w->label);
      return;
    }
    if (ev != WEBKIT_LOAD_FINISHED || w->loaded) return;
    w->loaded = true;
    Impl* impl = w->impl;
    impl->pages_loaded++;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", ms_since_start());
    trace("page-loaded " + w->label + " " + buf);
    if (impl->pages_loaded == impl->order.size()) trace(std::string("all-pages-loaded ") + buf);
  }

  // All windows share one web process: when it ends (a crash, the system ending it for memory),
  // every page is blank until loaded again.
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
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

  static gboolean reload_pages(gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    impl->reload_timer = 0;
    for (Win* w : impl->order) {
      w->reloading = true;
      webkit_web_view_load_uri(w->view, w->url.c_str());
    }
    return G_SOURCE_REMOVE;
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<Win*>(data);
    w->impl->deliver_window_event(w, {WindowEvent::Kind::CloseRequested, {}});
    return TRUE;  // never destroyed by the user
  }

  static gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer data) {
    auto* w = static_cast<Win*>(data);
    w->impl->deliver_window_event(w, {WindowEvent::Kind::Focused, {}});
    return FALSE;
  }

  // Focus moving into one of the window's own pop-ups is no loss of focus; it counts as one
  // when the pop-up goes away and the focus does not come back.
  static gboolean on_focus_out(GtkWidget* widget, GdkEventFocus*, gpointer data) {
    auto* w = static_cast<Win*>(data);
    if (GtkWidget* popup = own_popup(GTK_WINDOW(widget))) {
      w->impl->watch_popup(w, popup);
      return FALSE;
    }
    w->impl->deliver_window_event(w, {WindowEvent::Kind::Unfocused, {}});
    return FALSE;
  }

  void watch_popup(Win* w, GtkWidget* popup) {
    if (w->popup == popup) return;
    unwatch_popup(w);
    w->popup = popup;
    w->popup_hidden = g_signal_connect(popup, "hide", G_CALLBACK(on_popup_hidden), w);
  }

  static void unwatch_popup(Win* w) {
    if (w->popup) g_signal_handler_disconnect(w->popup, w->popup_hidden);
    w->popup = nullptr;
    w->popup_hidden = 0;
  }

  static void on_popup_hidden(GtkWidget*, gpointer data) {
    auto* w = static_cast<Win*>(data);
    unwatch_popup(w);
    g_timeout_add(kPopupRefocusMs, on_popup_gone, w);
  }

  static gboolean on_popup_gone(gpointer data) {
    auto* w = static_cast<Win*>(data);
    auto* gw = GTK_WINDOW(w->window);
    if (w->popup || !gtk_widget_get_visible(w->window) || gtk_window_is_active(gw)) return G_SOURCE_REMOVE;
    if (GtkWidget* next = own_popup(gw)) w->impl->watch_popup(w, next);
    else w->impl->deliver_window_event(w, {WindowEvent::Kind::Unfocused, {}});
    return G_SOURCE_REMOVE;
  }

  // The pages' own menus stand for themselves: the web view's menu appears only in text fields,
  // with the editing entries.
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                                  gpointer) {
    std::string kept;
    if (webkit_hit_test_result_context_is_editable(hit)) keep_editing_entries(menu, kept);
    trace("context-menu [" + kept + "]");
    return kept.empty();  // TRUE: no menu
  }

  // Without a compositor the clear parts of a transparent window show black: the page is told
  // by the root attribute "data-opaque" and paints its own background.
  static void on_composited_changed(GdkScreen* screen, gpointer data) {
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

  // After compositing changes the web view keeps showing its old frame (where the page turned
  // clear, the old opaque colour; after the compositor leaves, black) until its buffers are made
  // anew, which a change of its size does.
  static void repaint_afresh(Win& w) {
    GtkAllocation a;
    gtk_widget_get_allocation(GTK_WIDGET(w.view), &a);
    gtk_widget_set_size_request(GTK_WIDGET(w.view), a.width + 1, a.height);
    g_timeout_add(kRepaintNudgeMs, &Impl::end_repaint_nudge, w.view);
  }

  static gboolean end_repaint_nudge(gpointer view) {
    gtk_widget_set_size_request(GTK_WIDGET(view), -1, -1);
    return G_SOURCE_REMOVE;
  }

  void mark_opaque(Win& w) {
    if (!w.content) return;
    std::string script = std::string("document.documentElement&&document.documentElement.toggleAttribute("
                                     "'data-opaque',") + (composited ? "false" : "true") + ")";
    if (w.opaque_script) {
      webkit_user_content_manager_remove_script(w.content, w.opaque_script);
      webkit_user_script_unref(w.opaque_script);
    }
    w.opaque_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(w.content, w.opaque_script);
    evaluate(w, script);  // the page already shown
  }

  // An override-redirect window never gets the focus from the window manager: the overlay takes
  // the keyboard while it is shown. A grab of another client (a key still held) is waited out.
  void take_keyboard(Win& w) {
    if (w.grabbed || w.grab_retry) return;
    w.grab_tries = 0;
    if (!try_grab(w)) w.grab_retry = g_timeout_add(kGrabRetryMs, &Impl::retry_grab, &w);
  }

  // True when done: grabbed, hidden again, or given up.
  static bool try_grab(Win& w) {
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

  static gboolean retry_grab(gpointer data) {
    auto* w = static_cast<Win*>(data);
    if (!try_grab(*w)) return G_SOURCE_CONTINUE;
    w->grab_retry = 0;
    return G_SOURCE_REMOVE;
  }

  // Another grab took the keyboard (a menu of ours closing ends it too): ask again while shown.
  static gboolean on_grab_broken(GtkWidget*, GdkEventGrabBroken* event, gpointer data) {
    auto* w = static_cast<Win*>(data);
    if (!event->keyboard || !w->grabbed) return FALSE;
    w->grabbed = false;
    if (gtk_widget_get_visible(w->window)) w->impl->take_keyboard(*w);
    return FALSE;
  }

  static void on_overlay_unmap(GtkWidget*, gpointer data) {
    auto* w = static_cast<Win*>(data);
    if (w->grab_retry) g_source_remove(w->grab_retry);
    w->grab_retry = 0;
    if (w->grabbed) gdk_seat_ungrab(gdk_display_get_default_seat(gtk_widget_get_display(w->window)));
    w->grabbed = false;
  }

  static gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
    auto* w = static_cast<Win*>(data);
    GdkWindow* gw = gtk_widget_get_window(widget);
    if (!gw) return FALSE;
    int x, y;
    gdk_window_get_root_origin(gw, &x, &y);
    int scale = gdk_window_get_scale_factor(gw);
    x *= scale;
    y *= scale;
    if (x != w->last_x || y != w->last_y) {
      w->last_x = x;
      w->last_y = y;
      Json pos = {{"x", x}, {"y", y}};
      w->impl->evaluate(*w, event_script("window-moved", pos));
      w->impl->deliver_window_event(w, {WindowEvent::Kind::Moved, {x, y}});
    }
    return FALSE;
  }

  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    return impl->order.empty() ? nullptr : impl->order.front()->view;
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, static_cast<Impl*>(data)->config.product_name.c_str());
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
  }

  void init_context() {
    std::string data_dir = self->app_data_dir().string();
    const char* cache_base = g_get_user_cache_dir();
    std::string cache_dir = std::string(cache_base) + "/" + config.identifier;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", (data_dir + "/webview").c_str(), "base-cache-directory", (cache_dir + "/webview").c_str(),
        nullptr);
    context = webkit_web_context_new_with_website_data_manager(data);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_object_unref(data);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(context, kScheme, &Impl::on_scheme_request, this, nullptr);
    WebKitSecurityManager* sm = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(sm, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, kScheme);
    gtk::attach_downloads(context);
    if (options.automation) {
      webkit_web_context_set_automation_allowed(context, TRUE);
      g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
    }

    settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, trace_enabled());
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, trace_enabled());
    webkit_settings_set_enable_media_stream(settings, TRUE);
    webkit_settings_set_enable_webaudio(settings, TRUE);
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // A hidden window's page keeps its timers on time (WebKit otherwise aligns them to a second).
    set_feature(settings, "HiddenPageDOMTimerThrottling", false);
  }

  static void set_feature(WebKitSettings* s, const char* identifier, bool enabled) {
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
      WebKitFeature* f = webkit_feature_list_get(features, i);
      if (g_strcmp0(webkit_feature_get_identifier(f), identifier) == 0)
        webkit_settings_set_feature_enabled(s, f, enabled);
    }
    webkit_feature_list_unref(features);
  }

  bool create(const WindowConfig& c) {
    if (find(c.label)) return true;
    auto win = std::make_unique<Win>();
    win->label = c.label;
    win->impl = this;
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
      if (!c.resizable) gtk_widget_set_size_request(window, c.width, c.height);
    }
    gtk_window_set_resizable(gw, c.resizable);
    if (c.min_width || c.min_height) {
      GdkGeometry hints{};
      hints.min_width = c.min_width.value_or(0);
      hints.min_height = c.min_height.value_or(0);
      gtk_window_set_geometry_hints(gw, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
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
      if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window)))
        gtk_widget_set_visual(window, visual);
      gtk_widget_set_app_paintable(window, TRUE);
    }

    WebKitUserContentManager* ucm = content_manager_for(c.label);
    // Our pages play their own sounds (cues, alarms) without a user gesture.
    WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
    WebKitWebView* view;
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
    mark_opaque(*w);
    if (w->overlay) {
      g_signal_connect(window, "unmap", G_CALLBACK(on_overlay_unmap), w);
      g_signal_connect(window, "grab-broken-event", G_CALLBACK(on_grab_broken), w);
    }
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
    if (c.file_drop) {
      gtk::attach_file_drop(view, [this, label = c.label](const Json& p) { self->emit_to(label, "drag-drop", p); });
    }
    windows[c.label] = std::move(win);
    order.push_back(w);

    gtk_widget_show(GTK_WIDGET(view));
    gtk_widget_realize(window);  // hidden windows exist on the X server too
    w->url = std::string(kOrigin) + c.url;
    webkit_web_view_load_uri(view, w->url.c_str());
    if (c.visible) gtk_widget_show(window);
    if (w->overlay && c.visible) take_keyboard(*w);
    return true;
  }
};

GtkShell::GtkShell(ShellOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->self = this;
  impl_->options = std::move(options);
  impl_->main_thread = std::this_thread::get_id();
}

GtkShell::~GtkShell() = default;

void GtkShell::add_plugin(Plugin plugin) {
  std::string name = plugin.name;
  impl_->plugins[name] = std::move(plugin);
}
void GtkShell::set_command_handler(CommandHandler handler) { impl_->command_handler = std::move(handler); }
void GtkShell::set_window_event_handler(WindowEventHandler handler) {
  impl_->window_event_handler = std::move(handler);
}
void GtkShell::set_setup(SetupHandler setup) { impl_->setup = std::move(setup); }
void GtkShell::set_activate_handler(ActivateHandler handler) { impl_->activate = std::move(handler); }

int GtkShell::run(AppConfig config, std::string& error) {
  impl_->config = std::move(config);
  impl_->csp = csp_text(impl_->config);
  impl_->main_thread = std::this_thread::get_id();
  switch (impl_->claim_instance(error)) {
    case Impl::Instance::HandedOver: return 0;
    case Impl::Instance::Failed: return -3;
    case Impl::Instance::First:
    case Impl::Instance::Alone: break;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    error = "cannot open the display (is DISPLAY set?)";
    return -1;
  }
  g_set_application_name(impl_->config.product_name.c_str());
  if (const Asset* icon = impl_->config.icon.empty() ? nullptr : find_asset(embedded_assets(), impl_->config.icon)) {
    if (auto png = brotli_decode(icon->data, icon->size)) set_default_icon(*png);
  }
  GdkScreen* screen = gdk_screen_get_default();
  impl_->composited = gdk_screen_is_composited(screen);
  g_signal_connect(screen, "composited-changed", G_CALLBACK(&Impl::on_composited_changed), impl_.get());
  ms_since_start();
  impl_->init_context();
  impl_->running = true;
  for (const WindowConfig& c : impl_->config.windows) {
    if (!impl_->create(c)) {
      error = "could not create the window " + c.label;
      return -2;
    }
  }
  if (impl_->setup) {
    error = impl_->setup();
    if (!error.empty()) return -2;
  }
  // Ending the session (or a plain kill) ends the main loop like Quit, so what runs after it
  // (ending the programs we started) still happens.
  for (int sig : {SIGTERM, SIGHUP, SIGINT})
    g_unix_signal_add(sig, [](gpointer) -> gboolean {
      end_main_loop();
      return G_SOURCE_CONTINUE;
    }, nullptr);
  gtk_main();
  impl_->running = false;
  return impl_->exit_code;
}

const AppConfig& GtkShell::config() const { return impl_->config; }
const ShellOptions& GtkShell::options() const { return impl_->options; }

std::filesystem::path GtkShell::app_data_dir() const {
  std::filesystem::path dir = std::filesystem::path(g_get_user_data_dir()) / impl_->config.identifier;
  // The application's data (web storage, cookies, clipboard history) is the user's alone.
  g_mkdir_with_parents(dir.c_str(), 0700);
  return dir;
}

GtkWindow* GtkShell::gtk_window(std::string_view label) const {
  Win* w = impl_->find(label);
  return w ? GTK_WINDOW(w->window) : nullptr;
}
WebKitWebView* GtkShell::web_view(std::string_view label) const {
  Win* w = impl_->find(label);
  return w ? w->view : nullptr;
}
std::string GtkShell::label_of(WebKitWebView* view) const {
  for (Win* w : impl_->order)
    if (w->view == view) return w->label;
  return "";
}
bool GtkShell::on_main_thread() const { return std::this_thread::get_id() == impl_->main_thread; }

bool GtkShell::has_window(std::string_view label) {
  std::string l(label);
  return impl_->on_main<bool>([this, l] { return impl_->find(l) != nullptr; });
}

bool GtkShell::create_window(const WindowConfig& config) {
  return impl_->on_main<bool>([this, config] { return impl_->create(config); });
}

void GtkShell::show(std::string_view label) {
  impl_->with_window(label, [](Win& w) {
    if (w.overlay && !gtk_widget_get_visible(w.window)) cover_pointer_monitor(w.window);
    gtk_widget_show(w.window);
    if (w.repaint) {
      w.repaint = false;
      Impl::repaint_afresh(w);
    }
  });
}
void GtkShell::hide(std::string_view label) {
  impl_->with_window(label, [](Win& w) { gtk_widget_hide(w.window); });
}
void GtkShell::unminimize(std::string_view label) {
  impl_->with_window(label, [](Win& w) { gtk_window_deiconify(GTK_WINDOW(w.window)); });
}
void GtkShell::focus(std::string_view label) {
  impl_->with_window(label, [this](Win& w) {
    // A window that does not take the focus is only raised; the overlay takes the keyboard.
    GtkWindow* gw = GTK_WINDOW(w.window);
    if (w.overlay) {
      if (GdkWindow* gdk = gtk_widget_get_window(w.window)) gdk_window_raise(gdk);
      impl_->take_keyboard(w);
    } else if (gtk_window_get_accept_focus(gw)) gtk_window_present_with_time(gw, GDK_CURRENT_TIME);
    else if (GdkWindow* gdk = gtk_widget_get_window(w.window)) gdk_window_raise(gdk);
  });
}
void GtkShell::center(std::string_view label) {
  impl_->with_window(label, [](Win& w) {
    GtkWindow* gw = GTK_WINDOW(w.window);
    GdkDisplay* d = gtk_widget_get_display(w.window);
    GdkWindow* gdk = gtk_widget_get_window(w.window);
    GdkMonitor* m = gdk ? gdk_display_get_monitor_at_window(d, gdk) : nullptr;
    if (!m) m = gdk_display_get_primary_monitor(d);
    if (!m) m = gdk_display_get_monitor(d, 0);
    if (!m) return;
    GdkRectangle geo;
    gdk_monitor_get_workarea(m, &geo);
    int width, height;
    gtk_window_get_size(gw, &width, &height);
    gtk_window_move(gw, geo.x + (geo.width - width) / 2, geo.y + (geo.height - height) / 2);
  });
}
void GtkShell::set_always_on_top(std::string_view label, bool on) {
  impl_->with_window(label, [on](Win& w) { gtk_window_set_keep_above(GTK_WINDOW(w.window), on); });
}
void GtkShell::set_visible_on_all_workspaces(std::string_view label, bool on) {
  impl_->with_window(label, [on](Win& w) {
    if (on) gtk_window_stick(GTK_WINDOW(w.window));
    else gtk_window_unstick(GTK_WINDOW(w.window));
  });
}
void GtkShell::set_position(std::string_view label, Point logical) {
  impl_->with_window(label, [logical](Win& w) { gtk_window_move(GTK_WINDOW(w.window), logical.x, logical.y); });
}
std::optional<bool> GtkShell::is_visible(std::string_view label) {
  std::string l(label);
  return impl_->on_main<std::optional<bool>>([this, l]() -> std::optional<bool> {
    Win* w = impl_->find(l);
    if (!w) return std::nullopt;
    return gtk_widget_get_visible(w->window) != FALSE;
  });
}
std::optional<Monitor> GtkShell::primary_monitor() {
  return impl_->on_main<std::optional<Monitor>>([]() -> std::optional<Monitor> {
    GdkDisplay* d = gdk_display_get_default();
    if (!d) return std::nullopt;
    GdkMonitor* m = gdk_display_get_primary_monitor(d);
    if (!m) m = gdk_display_get_monitor(d, 0);
    if (!m) return std::nullopt;
    GdkRectangle geo;
    gdk_monitor_get_geometry(m, &geo);
    int scale = gdk_monitor_get_scale_factor(m);
    const char* model = gdk_monitor_get_model(m);
    return Monitor{model ? model : "", geo.x * scale, geo.y * scale, geo.width * scale, geo.height * scale,
                   static_cast<double>(scale)};
  });
}

void GtkShell::emit(std::string_view event, const Json& payload) {
  std::string script = event_script(event, payload);
  auto run = [this, script] {
    for (Win* w : impl_->order) impl_->evaluate(*w, script);
  };
  if (on_main_thread()) run();
  else impl_->post(std::move(run));
}

void GtkShell::emit_to(std::string_view label, std::string_view event, const Json& payload) {
  std::string script = event_script(event, payload);
  impl_->with_window(label, [this, script](Win& w) { impl_->evaluate(w, script); });
}

void GtkShell::run_on_main(std::function<void()> work) {
  if (on_main_thread()) work();
  else impl_->post(std::move(work));
}

void GtkShell::spawn_task(std::function<void()> work) { impl_->pool.spawn(std::move(work)); }

void GtkShell::exit(int code) {
  impl_->post([this, code] {
    impl_->exit_code = code;
    end_main_loop();
  });
}

}  // namespace shell
