#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/json.hpp"
#include "shell/state.hpp"
#include "shell/window_config.hpp"

namespace shell {

// A monitor in physical pixels with its scale factor (physical / logical).
struct Monitor {
  std::string name;
  int x = 0, y = 0, width = 0, height = 0;
  double scale = 1.0;
};

struct Point {
  int x = 0, y = 0;
};

// What happened to a window, as handed to the window-event hook.
struct WindowEvent {
  enum class Kind { CloseRequested, Focused, Unfocused, Moved, Resized };
  Kind kind;
  Point position;  // Moved: the new outer position, physical pixels
};

// The desktop shell as program logic sees it. The GTK shell implements it; unit tests use a
// recording fake. Window operations name a window by label; an unknown label does nothing
// (queries answer nullopt/false). Every method may be called from any thread: the shell
// carries the work to the main thread.
class Host {
 public:
  virtual ~Host() = default;

  StateMap& states() { return states_; }
  template <class T>
  Managed<T>* state() const { return states_.get<T>(); }

  // Windows.
  virtual bool has_window(std::string_view label) = 0;
  virtual bool create_window(const WindowConfig& config) = 0;
  virtual void show(std::string_view label) = 0;
  virtual void hide(std::string_view label) = 0;
  virtual void unminimize(std::string_view label) = 0;
  virtual void focus(std::string_view label) = 0;
  virtual void center(std::string_view label) = 0;
  virtual void set_always_on_top(std::string_view label, bool on) = 0;
  virtual void set_visible_on_all_workspaces(std::string_view label, bool on) = 0;
  virtual void set_position(std::string_view label, Point logical) = 0;
  virtual std::optional<bool> is_visible(std::string_view label) = 0;
  virtual std::optional<Monitor> primary_monitor() = 0;

  // Events to the pages: to every window, or to one window by label.
  virtual void emit(std::string_view event, const Json& payload) = 0;
  virtual void emit_to(std::string_view label, std::string_view event, const Json& payload) = 0;

  // Every page that starts loading from now on finds a copy of `value` as `window[name]` before
  // its scripts run (a page that loads again gets the latest value).
  virtual void set_page_value(std::string_view name, const Json& value) = 0;

  // The main loop and the task pool.
  virtual void run_on_main(std::function<void()> work) = 0;
  virtual void spawn_task(std::function<void()> work) = 0;  // task pool: may block
  virtual void exit(int code) = 0;

 private:
  StateMap states_;
};

}  // namespace shell
