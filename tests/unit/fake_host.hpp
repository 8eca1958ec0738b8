/*
 * Stands in for the shell's window host in tests: calls change plain records in memory and leave a
 * trail that a test reads back. Window operations pass through one private helper that finds the
 * record, logs the operation and applies the change under the mutex. Spawned work is only queued,
 * and runs when the test asks for it, while work for the main thread runs at once in the caller.
 */
#pragma once
// A recording fake of the shell: windows are plain records, every operation and event is logged.
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "shell/host.hpp"

namespace fake {

struct FakeWindow {
  bool visible = false;
  bool minimized = false;
  bool focused = false;
  bool always_on_top = false;
  bool all_workspaces = false;
  shell::Point position;
  shell::WindowConfig config;
};

struct EmittedEvent {
  std::string target;  // "" for every window
  std::string event;
  shell::Json payload;
};

class FakeHost : public shell::Host {
 public:
  FakeHost() {
    // These five windows exist from the start; any other label is unknown until create_window adds
    // it.
    for (const char* l : {"main", "assistant", "mic", "alarm", "clipboard"}) windows[l] = {};
    windows["mic"].config.focus = false;
  }

  std::mutex mutex;
  // The transparent comparison lets find and count take a string_view without building a string
  // first.
  std::map<std::string, FakeWindow, std::less<>> windows;
  std::vector<std::string> ops;  // "show main", "center assistant", ...
  std::vector<EmittedEvent> events;
  std::optional<shell::Monitor> monitor = shell::Monitor{"fake", 0, 0, 1920, 1080, 1.0};
  bool visible_query_fails = false;
  std::optional<int> exit_code;
  std::vector<std::function<void()>> tasks;  // spawned work, run by run_tasks()

  // Drains the queue in order, including tasks that a running task adds. Each task is moved out
  // and erased before it is called, because spawn_task may grow the vector meanwhile. The mutex is
  // not held here: spawn_task locks it, and a std::mutex cannot be locked twice by one thread.
  void run_tasks() {
    while (!tasks.empty()) {
      auto t = std::move(tasks.front());
      tasks.erase(tasks.begin());
      t();
    }
  }

  std::map<std::string, shell::Json, std::less<>> page_values;
  void set_page_value(std::string_view name, const shell::Json& value) override {
    std::lock_guard g(mutex);
    page_values[std::string(name)] = value;
  }

  bool has_window(std::string_view l) override {
    std::lock_guard g(mutex);
    return windows.count(l) > 0;
  }
  // A label already in use gets a fresh record, so its earlier position and flags are lost.
  bool create_window(const shell::WindowConfig& c) override {
    std::lock_guard g(mutex);
    ops.push_back("create " + c.label);
    FakeWindow w;
    w.config = c;
    w.visible = c.visible;
    windows[c.label] = w;
    return true;
  }
  void show(std::string_view l) override { op("show", l, [](FakeWindow& w) { w.visible = true; }); }
  void hide(std::string_view l) override {
    op("hide", l, [](FakeWindow& w) { w.visible = w.focused = false; });
  }
  void unminimize(std::string_view l) override { op("unminimize", l, [](FakeWindow& w) { w.minimized = false; }); }
  // As on X: a hidden window, or one that takes no focus, does not get it.
  void focus(std::string_view l) override {
    op("focus", l, [](FakeWindow& w) { w.focused = w.visible && w.config.focus; });
  }
  void center(std::string_view l) override { op("center", l, [](FakeWindow&) {}); }
  void set_always_on_top(std::string_view l, bool on) override {
    op(on ? "always_on_top" : "not_on_top", l, [on](FakeWindow& w) { w.always_on_top = on; });
  }
  void set_visible_on_all_workspaces(std::string_view l, bool on) override {
    op(on ? "all_workspaces" : "one_workspace", l, [on](FakeWindow& w) { w.all_workspaces = on; });
  }
  void set_position(std::string_view l, shell::Point p) override {
    op("position " + std::to_string(p.x) + "," + std::to_string(p.y), l, [p](FakeWindow& w) { w.position = p; });
  }
  std::optional<bool> is_visible(std::string_view l) override {
    std::lock_guard g(mutex);
    auto it = windows.find(l);
    // An unknown window and a failing query both give nullopt, which differs from a plain false
    // for a hidden window.
    if (it == windows.end() || visible_query_fails) return std::nullopt;
    return it->second.visible;
  }
  std::optional<shell::Monitor> primary_monitor() override { return monitor; }

  void emit(std::string_view e, const shell::Json& p) override {
    std::lock_guard g(mutex);
    events.push_back({"", std::string(e), p});
  }
  void emit_to(std::string_view l, std::string_view e, const shell::Json& p) override {
    std::lock_guard g(mutex);
    events.push_back({std::string(l), std::string(e), p});
  }
  void run_on_main(std::function<void()> work) override { work(); }
  void spawn_task(std::function<void()> work) override {
    std::lock_guard g(mutex);
    tasks.push_back(std::move(work));
  }
  void exit(int code) override { exit_code = code; }

 private:
  // An unknown label returns before the log, so ops names only operations on windows that existed.
  // f runs with the mutex held and must not call back into the host.
  template <class F>
  void op(const std::string& name, std::string_view l, F f) {
    std::lock_guard g(mutex);
    auto it = windows.find(l);
    if (it == windows.end()) return;
    ops.push_back(name + " " + std::string(l));
    f(it->second);
  }
};

}  // namespace fake
