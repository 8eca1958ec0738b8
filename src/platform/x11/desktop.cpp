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

#include <algorithm>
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

// Errors on our own connections are expected (a window that went away, an owner that vanished
// mid-transfer); they must not end the process. Errors on other connections go to the handler
// that was there before. The list is never destroyed: threads still reading when the process
// exits may look at it.
struct OwnDisplays {
  std::mutex mutex;
  std::vector<Display*> list;
};
OwnDisplays& own_displays() {
  static auto* own = new OwnDisplays;
  return *own;
}
XErrorHandler g_previous_handler = nullptr;
bool own_display(Display* d) {
  auto& own = own_displays();
  std::lock_guard lock(own.mutex);
  return std::find(own.list.begin(), own.list.end(), d) != own.list.end();
}
void adopt_display(Display* d) {
  auto& own = own_displays();
  std::lock_guard lock(own.mutex);
  own.list.push_back(d);
}
void forget_display(Display* d) {
  auto& own = own_displays();
  std::lock_guard lock(own.mutex);
  std::erase(own.list, d);
}
int on_x_error(Display* d, XErrorEvent* e) {
  if (own_display(d)) return 0;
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

std::string latin1_to_utf8(const std::string& in) {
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

// Reads the CLIPBOARD selection on connections of its own, so a slow or hostile owner never holds
// up the window queries and keys of the desktop's thread. Each read borrows an idle connection
// (or opens one) and asks through a fresh window: every request names its own property and a
// server timestamp taken for it, and only the answer to that request counts. Destroying the
// window at the end drops late answers and ends any transfer still going.
class SelectionReader {
 public:
  using Read = ClipboardRead;
  using Found = ClipboardRead::Result;

  ~SelectionReader() {
    for (Display* d : idle_) close(d);
  }

  Read read(std::size_t max_bytes, bool refuse_secret) {
    Display* d = take();
    if (!d) return {};
    Read out = Session(d, max_bytes).read(refuse_secret);
    give(d);
    return out;
  }

  // The owner of the CLIPBOARD and, when it answers TIMESTAMP, the time it took it (0 when it
  // does not say).
  std::pair<Window, unsigned long> owner() {
    Display* d = take();
    if (!d) return {None, 0};
    Session s(d, 64);
    auto out = s.owner();
    give(d);
    return out;
  }

 private:
  static constexpr int kAnswerMs = 1000;   // an owner's answer to one request
  static constexpr int kChunkMs = 1000;    // the next piece of an incremental transfer
  static constexpr int kTransferMs = 4000;  // a whole read

  class Session {
   public:
    Session(Display* d, std::size_t max_bytes)
        : d_(d), max_(max_bytes), end_(Clock::now() + std::chrono::milliseconds(kTransferMs)) {
      Window root = DefaultRootWindow(d_);
      win_ = XCreateWindow(d_, root, -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent, 0, nullptr);
      XSelectInput(d_, win_, PropertyChangeMask);
    }
    ~Session() {
      XDestroyWindow(d_, win_);
      XSync(d_, False);
      // Whatever arrived for the window is of no use any more.
      XEvent ev;
      while (XCheckWindowEvent(d_, win_, ~0L, &ev) || XCheckTypedWindowEvent(d_, win_, SelectionNotify, &ev)) {
      }
    }

    Read read(bool refuse_secret) {
      const Atom utf8 = atom("UTF8_STRING"), plain = atom("text/plain;charset=utf-8"), text = atom("TEXT"),
                 compound = atom("COMPOUND_TEXT"), hint = atom("x-kde-passwordManagerHint");
      const Atom preferred[] = {utf8, plain, XA_STRING, text, compound};
      std::vector<Atom> candidates;
      Answer targets = request(atom("TARGETS"), 64 * 1024);
      if (targets.status == Answer::ok && targets.format == 32 &&
          (targets.type == XA_ATOM || targets.type == atom("TARGETS"))) {
        std::vector<Atom> offered(targets.bytes.size() / sizeof(long));
        for (std::size_t i = 0; i < offered.size(); ++i) {
          long a = 0;
          std::memcpy(&a, targets.bytes.data() + i * sizeof(long), sizeof(long));
          offered[i] = static_cast<Atom>(a);
        }
        auto has = [&offered](Atom a) { return std::find(offered.begin(), offered.end(), a) != offered.end(); };
        if (refuse_secret && has(hint)) {
          Answer h = request(hint, 64);
          if (h.status == Answer::ok && h.bytes == "secret") return {Found::secret, ""};
          if (h.status == Answer::timed_out) return {Found::failed, ""};
        }
        for (Atom a : preferred)
          if (has(a)) {
            candidates.push_back(a);
            break;
          }
        if (candidates.empty()) return {Found::no_text, ""};
      } else if (targets.status == Answer::timed_out) {
        return {Found::failed, ""};
      } else {
        // An owner that lists nothing: ask for text the old way.
        candidates = {utf8, XA_STRING};
      }

      for (Atom target : candidates) {
        Answer a = request(target, max_);
        switch (a.status) {
          case Answer::refused: continue;
          case Answer::timed_out: return {Found::failed, ""};
          case Answer::too_large: return {Found::too_large, ""};
          case Answer::ok: break;
        }
        if (a.format != 8) return {Found::no_text, ""};
        std::string out;
        if (a.type == utf8 || a.type == plain) out = std::move(a.bytes);
        else if (a.type == XA_STRING) out = latin1_to_utf8(a.bytes);
        else if (a.type == compound) {
          auto converted = from_compound(a.bytes);
          if (!converted) return {Found::no_text, ""};
          out = std::move(*converted);
        } else {
          return {Found::no_text, ""};  // bytes of some other type are not text
        }
        if (out.size() > max_) return {Found::too_large, ""};
        return {Found::text, std::move(out)};
      }
      return {Found::no_text, ""};
    }

    std::pair<Window, unsigned long> owner() {
      Window w = XGetSelectionOwner(d_, atom("CLIPBOARD"));
      if (w == None) return {None, 0};
      end_ = Clock::now() + std::chrono::milliseconds(150);  // asked often (the capture polls it)
      Answer a = request(atom("TIMESTAMP"), 64);
      unsigned long stamp = 0;
      if (a.status == Answer::ok && a.format == 32 && a.bytes.size() >= sizeof(long)) {
        long v = 0;
        std::memcpy(&v, a.bytes.data(), sizeof(long));
        stamp = static_cast<unsigned long>(v);
      }
      return {w, stamp};
    }

   private:
    struct Answer {
      enum Kind { ok, refused, timed_out, too_large } status = timed_out;
      Atom type = None;
      int format = 0;
      std::string bytes;  // 32-bit items as longs, as Xlib gives them
    };

    Atom atom(const char* name) { return XInternAtom(d_, name, False); }

    int left_ms(int limit) const {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - Clock::now()).count();
      return static_cast<int>(std::max<long long>(0, std::min<long long>(left, limit)));
    }

    // Waits for an event of `type` on our window that `wanted` accepts; others of that type are
    // handed to `dropped`.
    template <class Wanted, class Dropped>
    bool wait_for(int type, int timeout_ms, XEvent* out, Wanted wanted, Dropped dropped) {
      auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
      for (;;) {
        while (XCheckTypedWindowEvent(d_, win_, type, out)) {
          if (wanted(*out)) return true;
          dropped(*out);
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{ConnectionNumber(d_), POLLIN, 0};
        poll(&p, 1, static_cast<int>(std::min<long long>(left, 50)));
        XEventsQueued(d_, QueuedAfterReading);
      }
    }

    // A server timestamp: the time of a property change on our own window.
    Time server_time() {
      Atom stamp = atom("LETTRICK_STAMP");
      XChangeProperty(d_, win_, stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
      XFlush(d_);
      XEvent ev;
      if (!wait_for(PropertyNotify, left_ms(kAnswerMs), &ev,
                    [stamp](const XEvent& e) { return e.xproperty.atom == stamp; }, [](const XEvent&) {}))
        return CurrentTime;
      return ev.xproperty.time;
    }

    // One request for `target` into a property of its own; at most `limit` bytes are taken.
    Answer request(Atom target, std::size_t limit) {
      Answer out;
      const Atom clipboard = atom("CLIPBOARD");
      const std::string name = "LETTRICK_SEL_" + std::to_string(count_++ % 8);
      const Atom prop = atom(name.c_str());
      XDeleteProperty(d_, win_, prop);
      const Time time = server_time();
      XConvertSelection(d_, clipboard, target, prop, win_, time);
      XFlush(d_);
      XEvent ev;
      auto current = [&](const XEvent& e) {
        const XSelectionEvent& s = e.xselection;
        return s.requestor == win_ && s.selection == clipboard && s.target == target &&
               (s.property == prop || s.property == None) && (s.time == time || s.time == CurrentTime);
      };
      auto stale = [this, prop](const XEvent& e) {
        if (e.xselection.property != None && e.xselection.property != prop)
          XDeleteProperty(d_, win_, e.xselection.property);
      };
      if (!wait_for(SelectionNotify, left_ms(kAnswerMs), &ev, current, stale)) return out;
      if (ev.xselection.property == None) {
        out.status = Answer::refused;
        return out;
      }

      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(d_, win_, prop, 0, 0, False, AnyPropertyType, &out.type, &out.format, &items, &after,
                             &data) != Success || out.type == None) {
        if (data) XFree(data);
        out.status = Answer::refused;
        return out;
      }
      if (data) XFree(data);
      if (out.type == atom("INCR")) return incremental(prop, limit);
      if (after > limit) {
        out.status = Answer::too_large;
        return out;
      }
      if (!take_property(prop, out)) {
        out.status = Answer::refused;
        return out;
      }
      out.status = Answer::ok;
      return out;
    }

    // Reads and deletes the property whole; false when it is gone.
    bool take_property(Atom prop, Answer& out) {
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(d_, win_, prop, 0, 0x1fffffff, True, AnyPropertyType, &out.type, &out.format, &items,
                             &after, &data) != Success || out.type == None) {
        if (data) XFree(data);
        return false;
      }
      std::size_t unit = out.format == 32 ? sizeof(long) : static_cast<std::size_t>(out.format / 8);
      if (data) out.bytes.assign(reinterpret_cast<char*>(data), items * unit);
      if (data) XFree(data);
      return true;
    }

    // An incremental transfer: deleting the property asks for each next piece; an empty piece
    // ends it. Abandoned beyond `limit` bytes, when a piece is late, or when the read's time is
    // up; the window's destruction then ends it on the owner's side.
    Answer incremental(Atom prop, std::size_t limit) {
      Answer out;
      {
        Answer head;
        if (take_property(prop, head) && head.format == 32 && head.bytes.size() >= sizeof(long)) {
          long size = 0;
          std::memcpy(&size, head.bytes.data(), sizeof(long));
          if (size > 0 && static_cast<unsigned long>(size) > limit) {
            out.status = Answer::too_large;
            return out;
          }
        }
      }
      XFlush(d_);
      for (;;) {
        XEvent ev;
        auto piece = [prop](const XEvent& e) {
          return e.xproperty.atom == prop && e.xproperty.state == PropertyNewValue;
        };
        if (!wait_for(PropertyNotify, left_ms(kChunkMs), &ev, piece, [](const XEvent&) {})) {
          out.status = Answer::timed_out;
          out.bytes.clear();
          return out;
        }
        Answer chunk;
        if (!take_property(prop, chunk)) continue;
        XFlush(d_);
        if (chunk.bytes.empty()) break;
        if (out.type == None) out.type = chunk.type, out.format = chunk.format;
        if (chunk.type != out.type || out.bytes.size() + chunk.bytes.size() > limit) {
          out.status = chunk.type != out.type ? Answer::refused : Answer::too_large;
          out.bytes.clear();
          return out;
        }
        out.bytes += chunk.bytes;
      }
      out.status = Answer::ok;
      return out;
    }

    std::optional<std::string> from_compound(const std::string& bytes) {
      XTextProperty tp{};
      tp.value = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data()));
      tp.encoding = atom("COMPOUND_TEXT");
      tp.format = 8;
      tp.nitems = bytes.size();
      char** list = nullptr;
      int count = 0;
      if (Xutf8TextPropertyToTextList(d_, &tp, &list, &count) < Success || !list) return std::nullopt;
      std::string out;
      for (int i = 0; i < count; ++i) out += list[i];
      XFreeStringList(list);
      return out;
    }

    Display* d_;
    std::size_t max_;
    Clock::time_point end_;
    Window win_ = None;
    unsigned count_ = 0;
  };

  Display* take() {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        Display* d = idle_.back();
        idle_.pop_back();
        return d;
      }
    }
    Display* d = XOpenDisplay(nullptr);
    if (d) adopt_display(d);
    return d;
  }

  void give(Display* d) {
    std::lock_guard lock(mutex_);
    if (idle_.size() < 2) idle_.push_back(d);
    else close(d);
  }

  static void close(Display* d) {
    XCloseDisplay(d);
    forget_display(d);
  }

  std::mutex mutex_;
  std::vector<Display*> idle_;
};

class X11Desktop final : public Desktop {
 public:
  explicit X11Desktop(Display* d) : d_(d) {
    adopt_display(d_);
    g_previous_handler = XSetErrorHandler(on_x_error);
    int error_base = 0;
    has_xfixes_ = XFixesQueryExtension(d_, &xfixes_event_, &error_base);
    Window root = DefaultRootWindow(d_);
    if (has_xfixes_)
      XFixesSelectSelectionInput(d_, root, atom("CLIPBOARD"),
                                 XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                     XFixesSelectionClientCloseNotifyMask);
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
    XCloseDisplay(d_);
    forget_display(d_);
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

  std::uint64_t clipboard_sequence() override {
    if (has_xfixes_) return sequence_.load();
    // Without XFixes: a new owner, or a new time at which the owner took the clipboard, counts.
    std::lock_guard lock(owner_mutex_);
    auto [owner, stamp] = reader_.owner();
    if (owner != last_owner_ || stamp != last_stamp_) sequence_.fetch_add(1);
    last_owner_ = owner;
    last_stamp_ = stamp;
    owner_stamped_ = owner == None || stamp != 0;
    return sequence_.load();
  }

  bool clipboard_changes_seen() override {
    if (has_xfixes_) return true;
    std::lock_guard lock(owner_mutex_);
    return owner_stamped_;
  }

  ClipboardRead read_clipboard(std::size_t max_bytes, bool refuse_secret) override {
    if (on_main_thread()) {
      // On the main loop the owner may be our own GTK clipboard, served by this very loop: ask
      // GTK, which serves itself.
      gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
      if (!text) return {ClipboardRead::Result::no_text, ""};
      std::string out(text);
      g_free(text);
      if (out.size() > max_bytes) return {ClipboardRead::Result::too_large, ""};
      return {ClipboardRead::Result::text, std::move(out)};
    }
    return reader_.read(max_bytes, refuse_secret);
  }

  std::string write_clipboard_text(const std::string& text) override {
    bool ran = on_main_loop([&text] {
      gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.data(),
                             static_cast<gint>(text.size()));
    });
    return ran ? "" : "The clipboard is not available right now";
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

  Display* d_;
  bool has_xfixes_ = false;
  int xfixes_event_ = 0;
  std::atomic<std::uint64_t> sequence_{0};
  SelectionReader reader_;
  std::mutex owner_mutex_;  // the owner last seen without XFixes
  Window last_owner_ = None;
  unsigned long last_stamp_ = 0;
  bool owner_stamped_ = true;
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
