#pragma once
// The parts of the GTK shell: one Impl, its members defined in the shell_*.cpp files by concern.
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
#include "shell/gtk/storage_flush.hpp"
#include "shell/serial_queue.hpp"

namespace shell {

constexpr const char* kScheme = "lettrick";
constexpr const char* kOrigin = "lettrick://localhost/";

// How long after a pop-up hides the focus may take to come back to its window.
constexpr guint kPopupRefocusMs = 250;

// How long after the web process ended the pages are loaded again (every view hears of it).
constexpr guint kReloadDelayMs = 200;
constexpr guint kMaxReloadDelayMs = 30000;

// Events a window's page has not yet said it listens for are held, the newest this many.
constexpr size_t kHeldEvents = 256;
// At exit, how long WebKit's processes may take to write what the pages stored and end.
constexpr std::chrono::milliseconds kStorageFlushBound{2000};

// The overlay asks for the keyboard every 50 ms while another client holds it, for up to 5 s.
constexpr guint kGrabRetryMs = 50;
constexpr int kGrabTries = 100;

// How long a web view keeps its one pixel more when it is made to paint afresh.
constexpr guint kRepaintNudgeMs = 200;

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

bool trace_enabled();

void trace(const std::string& line);

double ms_since_start();

std::string event_script(std::string_view event, const Json& payload);

bool is_our_uri(const char* uri);

// Places a full-screen pop-up over the whole monitor under the pointer.
void cover_pointer_monitor(GtkWidget* window);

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
  // Until the page says it listens (again after every load), its events wait here, in order.
  bool listening = false;
  std::deque<std::string> held;
  bool shaped = false;   // cut to its page's drawing without a compositor, never painted opaque
  WebKitUserScript* values_script = nullptr;  // the page values, as of `values_generation`
  unsigned values_generation = 0;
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

  // The values every page finds at start: name -> JSON text. Bumping the generation makes each
  // window install them afresh before its next load.
  std::map<std::string, std::string> page_values;
  unsigned page_values_generation = 1;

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
    if (!w.view) return;  // the pages are gone: the program is ending
    webkit_web_view_evaluate_javascript(w.view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  // An event for the page of `w`: sent now when it listens, else held (the oldest dropped beyond the bound).
  void send_event(Win& w, std::string script) {
    if (w.listening) return evaluate(w, script);
    if (w.held.size() >= kHeldEvents) {
      w.held.pop_front();
      trace("event-dropped " + w.label);
    }
    w.held.push_back(std::move(script));
  }

  void page_listens(Win& w) {
    w.listening = true;
    while (!w.held.empty()) {
      evaluate(w, w.held.front());
      w.held.pop_front();
    }
  }

  // The exit's last step: the windows and their pages go, and what the pages stored reaches the disk.
  void release_pages();

  enum class Instance { First, Alone, HandedOver, Failed };

  std::string instance_interface() const { return config.identifier + ".Instance"; }

  // ---- shell_instance.cpp: one running program per data folder
  std::string instance_object_path() const;
  // The application identifier and a hash of the data folder: programs of different data folders
  // (other users' sessions, tests) never hand over to each other.
  std::string instance_bus_name() const;
  static void on_instance_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                               GVariant*, GDBusMethodInvocation* invocation, gpointer data);
  Instance claim_instance(std::string& error);

  // ---- shell_scheme.cpp: the custom scheme
  static void on_scheme_request(WebKitURISchemeRequest* req, gpointer data);
  void handle_request(WebKitURISchemeRequest* req);
  void serve_asset(WebKitURISchemeRequest* req, std::string path);

  // ---- shell_views.cpp: web views and the page bridge
  void init_context();
  static void set_feature(WebKitSettings* s, const char* identifier, bool enabled);
  WebKitUserContentManager* content_manager_for(const std::string& label);
  // Main thread: gives the view of `w` the current page values, unless it has them.
  void install_page_values(Win& w);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer);
  static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent ev, gpointer data);
  // The pages' own menus stand for themselves: the web view's menu appears only in text fields,
  // with the editing entries.
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                                  gpointer);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data);

  // ---- shell_recovery.cpp: web-process recovery
  // All windows share one web process: when it ends (a crash, the system ending it for memory),
  // every page is blank until loaded again.
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data);
  static gboolean reload_pages(gpointer data);

  // ---- shell_windows.cpp: windows, their placement, focus and pop-ups
  bool create(const WindowConfig& c);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data);
  static gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer data);
  // Focus moving into one of the window's own pop-ups is no loss of focus; it counts as one
  // when the pop-up goes away and the focus does not come back.
  static gboolean on_focus_out(GtkWidget* widget, GdkEventFocus*, gpointer data);
  void watch_popup(Win* w, GtkWidget* popup);
  static void unwatch_popup(Win* w);
  static void on_popup_hidden(GtkWidget*, gpointer data);
  static gboolean on_popup_gone(gpointer data);
  static gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data);

  // ---- shell_compositing.cpp: compositing changes
  // Without a compositor the clear parts of a transparent window show black: the page is told
  // by the root attribute "data-opaque" and paints its own background.
  static void on_composited_changed(GdkScreen* screen, gpointer data);
  // After compositing changes the web view keeps showing its old frame (where the page turned
  // clear, the old opaque colour; after the compositor leaves, black) until its buffers are made
  // anew, which a change of its size does.
  static void repaint_afresh(Win& w);
  static gboolean end_repaint_nudge(gpointer view);
  void mark_opaque(Win& w);

  // ---- shell_grab.cpp: the overlay's keyboard grab
  // An override-redirect window never gets the focus from the window manager: the overlay takes
  // the keyboard while it is shown. A grab of another client (a key still held) is waited out.
  void take_keyboard(Win& w);
  // True when done: grabbed, hidden again, or given up.
  static bool try_grab(Win& w);
  static gboolean retry_grab(gpointer data);
  // Another grab took the keyboard (a menu of ours closing ends it too): ask again while shown.
  static gboolean on_grab_broken(GtkWidget*, GdkEventGrabBroken* event, gpointer data);
  static void on_overlay_unmap(GtkWidget*, gpointer data);
};

}  // namespace shell
