/*
 * Registers global hotkeys as X key grabs and turns the resulting key events into pressed and
 * released calls to one handler. Registration and removal hop to the main thread, where the grab
 * list lives, and the first of them binds to the display and installs an event filter. The filter
 * matches raw X events against the list and tracks which keys are down. The handler has its own
 * mutex because set_handler does not hop threads.
 */
#include "shell/gtk/x11_shortcuts.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <future>
#include <mutex>
#include <vector>

namespace shell {
namespace {

// The modifiers that tell shortcuts apart. Lock keys are left out: Ctrl with Num Lock on Mod2
// arrives as 4 | 16 = 20, and masking gives 4, the registered value.
constexpr unsigned kModifierMask = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

// Runs `work` on the main loop and waits for its result.
template <class R>
R on_main(std::function<R()> work) {
  GMainContext* main = g_main_context_default();
  // The owner of the context must run the work itself: queueing it and then waiting would block
  // the very loop that has to run it.
  if (g_main_context_is_owner(main)) return work();
  std::packaged_task<R()> task(std::move(work));
  auto result = task.get_future();
  g_main_context_invoke(
      main,
      [](gpointer p) -> gboolean {
        (*static_cast<std::packaged_task<R()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      &task);
  // Waits for the task to have run, and passes on an exception it threw.
  return result.get();
}

class X11Shortcuts final : public GlobalShortcuts {
 public:
  ~X11Shortcuts() override {
    // The filter holds a bare pointer to this object, so it must go first. root_ is null if start
    // never succeeded, and then no filter was installed.
    if (root_) gdk_window_remove_filter(root_, &X11Shortcuts::filter, this);
  }

  std::string register_hotkey(const Hotkey& hotkey) override {
    return on_main<std::string>([this, hotkey] {
      if (!start()) return std::string("global shortcuts need an X11 display");
      return grab(hotkey);
    });
  }

  std::string unregister_hotkey(const Hotkey& hotkey) override {
    return on_main<std::string>([this, hotkey] {
      if (!start()) return std::string("global shortcuts need an X11 display");
      auto it = find(hotkey);
      if (it == grabs_.end()) return std::string("that shortcut is not registered");
      for (unsigned locks : lock_variants())
        XUngrabKey(d_, hotkey.key, hotkey.modifiers | locks, GDK_WINDOW_XID(root_));
      // Sends the ungrabs and waits for the server to handle them, so the keys are free for other
      // programs on return.
      XSync(d_, False);
      grabs_.erase(it);
      return std::string();
    });
  }

  void set_handler(ShortcutHandler handler) override {
    std::lock_guard lock(handler_mutex_);
    handler_ = std::move(handler);
  }

 private:
  // Binds to GDK's display on first use (GTK is initialised by then).
  bool start() {
    if (root_) return true;
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
    gdk_ = display;
    d_ = gdk_x11_display_get_xdisplay(display);
    Bool supported = False;
    // Plain X auto-repeat sends a release before each repeated press, which would look like the
    // key being let go. Detectable repeat sends further presses alone, and the down flag swallows
    // those.
    XkbSetDetectableAutoRepeat(d_, True, &supported);
    root_ = gdk_get_default_root_window();
    gdk_window_add_filter(root_, &X11Shortcuts::filter, this);
    return true;
  }

  struct Grab {
    Hotkey hotkey;
    // True from the first press until the release of the same keycode.
    bool down = false;
  };

  std::vector<Grab>::iterator find(const Hotkey& h) {
    for (auto it = grabs_.begin(); it != grabs_.end(); ++it)
      if (it->hotkey == h) return it;
    return grabs_.end();
  }

  // Finds which modifier bit a key is mapped to, as Num Lock and Scroll Lock have no fixed one.
  // Returns 0 when the keyboard lacks the key or it is no modifier.
  unsigned mask_of(KeySym sym) {
    KeyCode kc = XKeysymToKeycode(d_, sym);
    if (!kc) return 0;
    unsigned mask = 0;
    XModifierKeymap* map = XGetModifierMapping(d_);
    // The map has eight rows of max_keypermod keycodes, and row m stands for bit m: a key found in
    // row 4 gives 1 << 4 = 16, Mod2Mask.
    for (int m = 0; m < 8; ++m)
      for (int k = 0; k < map->max_keypermod; ++k)
        if (map->modifiermap[m * map->max_keypermod + k] == kc) mask = 1u << m;
    XFreeModifiermap(map);
    return mask;
  }

  // Every combination of the lock modifiers, so a shortcut works with Caps/Num/Scroll Lock on.
  std::vector<unsigned> lock_variants() {
    unsigned locks[3] = {LockMask, mask_of(XK_Num_Lock), mask_of(XK_Scroll_Lock)};
    std::vector<unsigned> out;
    for (int bits = 0; bits < 8; ++bits) {
      unsigned m = 0;
      for (int i = 0; i < 3; ++i)
        if (bits & (1 << i)) m |= locks[i];
      // An unmapped lock key contributes 0 and produces repeats. With locks of 2, 16 and 0, the
      // eight subsets shrink to 0, 2, 16 and 18.
      if (std::find(out.begin(), out.end(), m) == out.end()) out.push_back(m);
    }
    return out;
  }

  // Returns "" on success, also for a hotkey already held, which is not grabbed twice. It is all
  // or nothing: one refused variant undoes the others and nothing is added to grabs_.
  std::string grab(const Hotkey& hotkey) {
    if (find(hotkey) != grabs_.end()) return "";
    int min = 0, max = 0;
    XDisplayKeycodes(d_, &min, &max);
    // key is a hardware keycode, not a keysym; the server would refuse one outside this range.
    if (hotkey.key < min || hotkey.key > max) return "this keyboard has no such key";
    Window root = GDK_WINDOW_XID(root_);
    auto variants = lock_variants();
    // X reports a refused grab as an asynchronous error, which GDK treats as fatal outside a trap.
    // Popping the trap waits for the server, so the error is known before the list changes.
    gdk_x11_display_error_trap_push(gdk_);
    for (unsigned locks : variants)
      XGrabKey(d_, hotkey.key, hotkey.modifiers | locks, root, False, GrabModeAsync, GrabModeAsync);
    int error = gdk_x11_display_error_trap_pop(gdk_);
    if (error) {
      // Undo the variants that did succeed; XUngrabKey never touches another client's grab.
      gdk_x11_display_error_trap_push(gdk_);
      for (unsigned locks : variants) XUngrabKey(d_, hotkey.key, hotkey.modifiers | locks, root);
      gdk_x11_display_error_trap_pop_ignored(gdk_);
      if (error == BadAccess) return "the key combination is grabbed by another program";
      char text[128] = {0};
      XGetErrorText(d_, error, text, sizeof text);
      return std::string("X error: ") + text;
    }
    grabs_.push_back({hotkey, false});
    return "";
  }

  void deliver(const Hotkey& hotkey, ShortcutState state) {
    ShortcutHandler handler;
    {
      std::lock_guard lock(handler_mutex_);
      // Copied so that the handler runs unlocked and may itself call set_handler.
      handler = handler_;
    }
    if (handler) handler(hotkey, state);
  }

  // Sees X events before GDK translates them. Events that belong to a grab are removed; everything
  // else continues to GTK.
  static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent*, gpointer self_ptr) {
    auto* self = static_cast<X11Shortcuts*>(self_ptr);
    auto* ev = static_cast<XEvent*>(xevent);
    if (ev->type != KeyPress && ev->type != KeyRelease) return GDK_FILTER_CONTINUE;
    const XKeyEvent& key = ev->xkey;
    if (ev->type == KeyPress) {
      unsigned mods = key.state & kModifierMask;
      for (auto& g : self->grabs_) {
        if (g.hotkey.key != key.keycode || g.hotkey.modifiers != mods) continue;
        if (g.down) return GDK_FILTER_REMOVE;  // auto-repeat
        g.down = true;
        // The handler may register or unregister shortcuts, which on this thread changes grabs_ at
        // once and can invalidate g. So the hotkey is copied, the flag is set first, and the loop
        // returns straight after the call.
        Hotkey h = g.hotkey;
        self->deliver(h, ShortcutState::Pressed);
        return GDK_FILTER_REMOVE;
      }
      return GDK_FILTER_CONTINUE;
    }
    // Releases carry whatever modifiers are still held: match the key that is down.
    for (auto& g : self->grabs_) {
      // For Ctrl+K with Ctrl let go first, the release of K carries no ControlMask, so comparing
      // modifiers here would leave the grab marked as down.
      if (g.hotkey.key != key.keycode || !g.down) continue;
      g.down = false;
      Hotkey h = g.hotkey;
      self->deliver(h, ShortcutState::Released);
      return GDK_FILTER_REMOVE;
    }
    return GDK_FILTER_CONTINUE;
  }

  GdkDisplay* gdk_ = nullptr;
  Display* d_ = nullptr;
  // Also the sign that start has succeeded; null until then.
  GdkWindow* root_ = nullptr;
  std::vector<Grab> grabs_;  // main thread only
  std::mutex handler_mutex_;
  ShortcutHandler handler_;
};

}  // namespace

std::unique_ptr<GlobalShortcuts> make_x11_shortcuts() { return std::make_unique<X11Shortcuts>(); }

}  // namespace shell
