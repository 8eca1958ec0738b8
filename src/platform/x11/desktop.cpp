#include "platform/x11/desktop.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <vector>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// Errors on our own connection are expected (a window that went away); they must not end the
// process. Errors on other connections go to the handler that was there before.
Display* g_own_display = nullptr;
XErrorHandler g_previous_handler = nullptr;
int on_x_error(Display* d, XErrorEvent* e) {
  if (d == g_own_display) return 0;
  return g_previous_handler ? g_previous_handler(d, e) : 0;
}

// Runs `work` on the GTK main loop and waits for it (at most `limit`); runs it in place when
// called on the main loop's thread. False when the main loop did not run it in time.
std::thread::id g_main_thread;

bool on_main_thread() {
  return std::this_thread::get_id() == g_main_thread || g_main_context_is_owner(g_main_context_default());
}

bool on_main_loop(std::function<void()> work, std::chrono::milliseconds limit = std::chrono::seconds(3)) {
  GMainContext* main = g_main_context_default();
  if (on_main_thread()) {
    work();
    return true;
  }
  struct Call {
    std::function<void()> work;
    std::promise<void> done;
  };
  auto call = std::make_shared<Call>();
  call->work = std::move(work);
  auto finished = call->done.get_future();
  auto* held = new std::shared_ptr<Call>(call);
  g_main_context_invoke_full(
      main, G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        auto& c = *static_cast<std::shared_ptr<Call>*>(p);
        c->work();
        c->done.set_value();
        return G_SOURCE_REMOVE;
      },
      held, [](gpointer p) { delete static_cast<std::shared_ptr<Call>*>(p); });
  return finished.wait_for(limit) == std::future_status::ready;
}

class X11Desktop final : public Desktop {
 public:
  explicit X11Desktop(Display* d) : d_(d) {
    g_own_display = d_;
    g_previous_handler = XSetErrorHandler(on_x_error);
    int error_base = 0;
    has_xfixes_ = XFixesQueryExtension(d_, &xfixes_event_, &error_base);
    Window root = DefaultRootWindow(d_);
    if (has_xfixes_)
      XFixesSelectSelectionInput(d_, root, atom("CLIPBOARD"),
                                 XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                     XFixesSelectionClientCloseNotifyMask);
    requestor_ = XCreateWindow(d_, root, -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent, 0, nullptr);
    XSelectInput(d_, requestor_, PropertyChangeMask);
    XSync(d_, False);
    if (pipe(wake_) != 0) wake_[0] = wake_[1] = -1;
    thread_ = std::thread([this] { loop(); });
  }

  ~X11Desktop() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake();
    if (thread_.joinable()) thread_.join();
    XDestroyWindow(d_, requestor_);
    XCloseDisplay(d_);
    if (g_own_display == d_) g_own_display = nullptr;
    if (wake_[0] >= 0) close(wake_[0]), close(wake_[1]);
  }

  WindowId foreground_window() override {
    return on_x([this] { return static_cast<WindowId>(active_window()); }, WindowId{0});
  }

  std::optional<long> window_pid(WindowId w) override {
    return on_x(
        [this, w]() -> std::optional<long> {
          std::vector<long> v;
          if (!cardinals(static_cast<Window>(w), atom("_NET_WM_PID"), XA_CARDINAL, v) || v.empty())
            return std::nullopt;
          return v[0];
        },
        std::optional<long>{});
  }

  long own_pid() override { return static_cast<long>(getpid()); }

  std::string window_title(WindowId w) override {
    return on_x([this, w] { return title(static_cast<Window>(w)); }, std::string());
  }

  bool window_exists(WindowId w) override {
    if (!w) return false;
    return on_x(
        [this, w] {
          XWindowAttributes wa;
          return XGetWindowAttributes(d_, static_cast<Window>(w), &wa) != 0;
        },
        false);
  }

  bool activate(WindowId w) override {
    if (!w) return false;
    return on_x(
        [this, w] {
          XWindowAttributes wa;
          if (!XGetWindowAttributes(d_, static_cast<Window>(w), &wa)) return false;
          XEvent e{};
          e.xclient.type = ClientMessage;
          e.xclient.window = static_cast<Window>(w);
          e.xclient.message_type = atom("_NET_ACTIVE_WINDOW");
          e.xclient.format = 32;
          e.xclient.data.l[0] = 2;  // source: a pager or tool, so the window manager obeys
          e.xclient.data.l[1] = CurrentTime;
          Status sent = XSendEvent(d_, DefaultRootWindow(d_), False,
                                   SubstructureRedirectMask | SubstructureNotifyMask, &e);
          XSync(d_, False);
          return sent != 0;
        },
        false);
  }

  bool modifiers_down() override {
    return on_x(
        [this] {
          static const KeySym mods[] = {XK_Shift_L, XK_Shift_R, XK_Control_L, XK_Control_R, XK_Alt_L, XK_Alt_R,
                                        XK_Meta_L,  XK_Meta_R,  XK_Super_L,   XK_Super_R};
          char keys[32];
          XQueryKeymap(d_, keys);
          for (KeySym s : mods) {
            KeyCode kc = XKeysymToKeycode(d_, s);
            if (kc && (keys[kc / 8] & (1 << (kc % 8)))) return true;
          }
          return false;
        },
        false);
  }

  bool key_down(std::uint8_t kc) override {
    return on_x(
        [this, kc] {
          char keys[32];
          XQueryKeymap(d_, keys);
          return (keys[kc / 8] & (1 << (kc % 8))) != 0;
        },
        false);
  }

  void send_copy() override {
    on_x([this] { return control_chord(XK_c); }, false);
  }
  void send_paste() override {
    on_x([this] { return control_chord(XK_v); }, false);
  }

  std::uint64_t clipboard_sequence() override { return sequence_.load(); }

  std::optional<std::string> read_clipboard_text() override {
    if (on_main_thread()) {
      // On the main loop the X thread could wait for our own answer: ask GTK, which serves
      // itself when we own the clipboard.
      gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
      if (!text) return std::nullopt;
      std::string out(text);
      g_free(text);
      return out;
    }
    return on_x([this] { return read_selection(); }, std::optional<std::string>{});
  }

  std::string write_clipboard_text(const std::string& text) override {
    bool ran = on_main_loop([&text] {
      gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.data(),
                             static_cast<gint>(text.size()));
    });
    return ran ? "" : "The clipboard is not available right now";
  }

  bool clipboard_marked_secret() override {
    if (on_main_thread()) {
      GtkSelectionData* data = gtk_clipboard_wait_for_contents(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
                                                               gdk_atom_intern_static_string("x-kde-passwordManagerHint"));
      if (!data) return false;
      gint length = 0;
      const guchar* bytes = gtk_selection_data_get_data_with_length(data, &length);
      bool secret = bytes && length >= 0 && std::string(reinterpret_cast<const char*>(bytes), length) == "secret";
      gtk_selection_data_free(data);
      return secret;
    }
    return on_x([this] { return marked_secret(); }, false);
  }

 private:
  // ---- the X thread
  template <class F, class R>
  R on_x(F f, R fallback) {
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(f));
    auto result = task->get_future();
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return fallback;
      jobs_.push_back([task] { (*task)(); });
    }
    wake();
    if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return fallback;
    return result.get();
  }

  void wake() {
    if (wake_[1] >= 0) {
      char c = 1;
      [[maybe_unused]] auto n = write(wake_[1], &c, 1);
    }
  }

  void loop() {
    for (;;) {
      drain_events();
      std::deque<std::function<void()>> jobs;
      {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        jobs.swap(jobs_);
      }
      for (auto& job : jobs) job();
      if (!jobs.empty()) continue;
      drain_events();
      // Sleeps until an X event (a clipboard owner change) or a job arrives; only without the
      // wake-up pipe does it look for jobs once a second.
      pollfd fds[2] = {{ConnectionNumber(d_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
      poll(fds, wake_[0] >= 0 ? 2 : 1, wake_[0] >= 0 ? -1 : 1000);
      if (fds[1].revents & POLLIN) {
        char buf[64];
        [[maybe_unused]] auto n = read(wake_[0], buf, sizeof buf);
      }
    }
  }

  // Counts clipboard owner changes; drops whatever else arrived outside a job.
  void drain_events() {
    while (XPending(d_)) {
      XEvent ev;
      XNextEvent(d_, &ev);
      if (has_xfixes_ && ev.type == xfixes_event_ + XFixesSelectionNotify) sequence_.fetch_add(1);
    }
  }

  // Waits for an event of `type` on `w`, counting owner changes that arrive meanwhile.
  bool wait_event(Window w, int type, XEvent* out, int timeout_ms) {
    auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      if (XCheckTypedWindowEvent(d_, w, type, out)) return true;
      if (has_xfixes_) {
        XEvent ev;
        while (XCheckTypedEvent(d_, xfixes_event_ + XFixesSelectionNotify, &ev)) sequence_.fetch_add(1);
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{ConnectionNumber(d_), POLLIN, 0};
      poll(&p, 1, static_cast<int>(std::min<long long>(left, 20)));
      XEventsQueued(d_, QueuedAfterReading);
    }
  }

  Atom atom(const char* name) { return XInternAtom(d_, name, False); }

  bool property(Window w, Atom prop, Atom type, std::vector<unsigned char>& data, int& format,
                unsigned long& items) {
    Atom actual = None;
    unsigned long after = 0;
    unsigned char* p = nullptr;
    int st = XGetWindowProperty(d_, w, prop, 0, 1 << 16, False, type, &actual, &format, &items, &after, &p);
    if (st != Success || actual == None || !p) {
      if (p) XFree(p);
      return false;
    }
    std::size_t unit = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
    data.assign(p, p + items * unit);
    XFree(p);
    return true;
  }

  bool cardinals(Window w, Atom prop, Atom type, std::vector<long>& out) {
    std::vector<unsigned char> data;
    int format = 0;
    unsigned long n = 0;
    if (!property(w, prop, type, data, format, n) || format != 32) return false;
    out.resize(n);
    std::memcpy(out.data(), data.data(), n * sizeof(long));
    return true;
  }

  Window active_window() {
    std::vector<long> v;
    if (!cardinals(DefaultRootWindow(d_), atom("_NET_ACTIVE_WINDOW"), XA_WINDOW, v) || v.empty()) return None;
    return static_cast<Window>(v[0]);
  }

  std::string title(Window w) {
    if (!w) return "";
    std::vector<unsigned char> data;
    int format = 0;
    unsigned long n = 0;
    if (property(w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), data, format, n) && format == 8)
      return std::string(data.begin(), data.end());
    XTextProperty tp{};
    if (!XGetWMName(d_, w, &tp) || !tp.value) return "";
    std::string out;
    char** list = nullptr;
    int count = 0;
    if (Xutf8TextPropertyToTextList(d_, &tp, &list, &count) >= Success && count > 0 && list) {
      out = list[0];
      XFreeStringList(list);
    } else {
      out.assign(reinterpret_cast<char*>(tp.value), tp.nitems);
    }
    XFree(tp.value);
    return out;
  }

  // Control down, key down, key up, Control up. A layout without the letter gets it bound to a
  // spare keycode for the moment of the press.
  bool control_chord(KeySym letter) {
    KeyCode control = XKeysymToKeycode(d_, XK_Control_L);
    KeyCode key = XKeysymToKeycode(d_, letter);
    KeyCode spare = 0;
    if (!key) {
      int min = 0, max = 0, per = 0;
      XDisplayKeycodes(d_, &min, &max);
      KeySym* map = XGetKeyboardMapping(d_, static_cast<KeyCode>(min), max - min + 1, &per);
      for (int kc = max; kc >= min && !spare && map; --kc) {
        bool empty = true;
        for (int j = 0; j < per; ++j) empty &= map[(kc - min) * per + j] == NoSymbol;
        if (empty) spare = static_cast<KeyCode>(kc);
      }
      if (map) XFree(map);
      if (!spare) return false;
      KeySym syms[2] = {letter, letter};
      XChangeKeyboardMapping(d_, spare, 2, syms, 1);
      XSync(d_, False);
      std::this_thread::sleep_for(std::chrono::milliseconds(30));  // clients read MappingNotify
      key = spare;
    }
    XTestFakeKeyEvent(d_, control, True, CurrentTime);
    XTestFakeKeyEvent(d_, key, True, CurrentTime);
    XTestFakeKeyEvent(d_, key, False, CurrentTime);
    XTestFakeKeyEvent(d_, control, False, CurrentTime);
    XSync(d_, False);
    if (spare) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      KeySym none[2] = {NoSymbol, NoSymbol};
      XChangeKeyboardMapping(d_, spare, 2, none, 1);
      XSync(d_, False);
    }
    return true;
  }

  // Converts CLIPBOARD to UTF-8 (or Latin-1 STRING) text.
  std::optional<std::string> read_selection() {
    for (Atom target : {atom("UTF8_STRING"), static_cast<Atom>(XA_STRING)}) {
      bool refused = false;
      auto out = convert(target, refused);
      if (refused) continue;
      if (out && target == XA_STRING) *out = latin1_to_utf8(*out);
      return out;
    }
    return std::nullopt;
  }

  // The owner lists the password managers' hint target and answers it with "secret".
  bool marked_secret() {
    bool refused = false;
    auto targets = convert(atom("TARGETS"), refused);
    if (!targets) return false;
    Atom hint = atom("x-kde-passwordManagerHint");
    std::size_t count = targets->size() / sizeof(long);
    bool listed = false;
    for (std::size_t i = 0; i < count && !listed; ++i) {
      long a = 0;
      std::memcpy(&a, targets->data() + i * sizeof(long), sizeof(long));
      listed = static_cast<Atom>(a) == hint;
    }
    if (!listed) return false;
    auto value = convert(hint, refused);
    return value && *value == "secret";
  }

  // Asks the CLIPBOARD owner for one target into our window's property and returns the bytes
  // (32-bit items as longs, as Xlib gives them), following incremental transfers. `refused`:
  // the owner has no such target.
  std::optional<std::string> convert(Atom target, bool& refused) {
    Atom clipboard = atom("CLIPBOARD"), prop = atom("LETTRICK_CLIPBOARD"), incr = atom("INCR");
    refused = false;
    XDeleteProperty(d_, requestor_, prop);
    XConvertSelection(d_, clipboard, target, prop, requestor_, CurrentTime);
    XFlush(d_);
    XEvent ev;
    if (!wait_event(requestor_, SelectionNotify, &ev, 1000)) return std::nullopt;
    if (ev.xselection.property == None) {
      refused = true;
      return std::nullopt;
    }
    XSync(d_, False);
    XEvent junk;
    while (XCheckTypedWindowEvent(d_, requestor_, PropertyNotify, &junk)) {
    }
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(d_, requestor_, prop, 0, 0x7fffffff, True, AnyPropertyType, &type, &format, &n, &after,
                       &data);
    auto unit = [&format] { return format == 32 ? sizeof(long) : static_cast<unsigned long>(format / 8); };
    std::string out;
    if (type == incr) {
      if (data) XFree(data);
      for (;;) {
        XEvent pe;
        do {
          if (!wait_event(requestor_, PropertyNotify, &pe, 2000)) return std::nullopt;
        } while (pe.xproperty.atom != prop || pe.xproperty.state != PropertyNewValue);
        data = nullptr;
        XGetWindowProperty(d_, requestor_, prop, 0, 0x7fffffff, True, AnyPropertyType, &type, &format, &n,
                           &after, &data);
        if (n == 0) {
          if (data) XFree(data);
          break;
        }
        out.append(reinterpret_cast<char*>(data), n * unit());
        XFree(data);
      }
    } else {
      if (data) out.assign(reinterpret_cast<char*>(data), n * unit());
      if (data) XFree(data);
    }
    return out;
  }

  static std::string latin1_to_utf8(const std::string& in) {
    std::string out;
    for (unsigned char c : in) {
      if (c < 0x80) {
        out += static_cast<char>(c);
      } else {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    return out;
  }

  Display* d_;
  bool has_xfixes_ = false;
  int xfixes_event_ = 0;
  Window requestor_ = None;
  std::atomic<std::uint64_t> sequence_{0};
  int wake_[2] = {-1, -1};
  std::mutex mutex_;
  bool stopping_ = false;
  std::deque<std::function<void()>> jobs_;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<Desktop> make_x11_desktop() {
  XInitThreads();
  g_main_thread = std::this_thread::get_id();
  Display* d = XOpenDisplay(nullptr);
  if (!d) return nullptr;
  return std::make_unique<X11Desktop>(d);
}

}  // namespace platform
