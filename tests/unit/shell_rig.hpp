/*
 * Test fixture that joins the fakes to a real router and context, so that tests can send commands
 * by name and then look at the fakes. The constructor wires everything; the helpers send commands,
 * read back state and events, or choose the window in front.
 */
#pragma once
// The shell's window, shortcut and insertion commands on a recording host, a fake desktop,
// fake shortcuts and a fake tray.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fake_host.hpp"
#include "fake_shell_services.hpp"
#include "lib/commands.hpp"
#include "lib/shortcuts.hpp"
#include "platform/fake/desktop.hpp"
#include "selection/source.hpp"

namespace fake {

// The order of the members matters: ctx refers to host and platform, and router to host, so these
// must be constructed before them.
struct ShellRig : ::testing::Test {
  fake::FakeHost host;
  fake::FakeDesktop desktop;
  fake::FakeShortcuts shortcuts;
  fake::FakeTray tray;
  platform::Platform platform;
  lib::Context ctx{host, platform};
  lib::Router router{host};

  ShellRig() {
    platform.desktop = &desktop;
    ctx.shortcuts = &shortcuts;
    ctx.tray = &tray;
    host.states().manage(lib::Shortcuts{});
    host.states().manage(selection::Source{});
    lib::register_shell_commands(router, ctx);
  }

  // A command may reply at once or from a queued task, so waiting tasks are run before the reply
  // is read. A missing reply fails the test but returns an error, so the caller can go on.
  shell::Reply call(const std::string& name, shell::Json args = shell::Json::object(), const std::string& caller = "main") {
    std::optional<shell::Reply> reply;
    router.dispatch(name, args, lib::Caller{caller}, [&](shell::Reply r) { reply = std::move(r); });
    host.run_tasks();
    EXPECT_TRUE(reply) << name;
    return reply.value_or(shell::Reply::error("no reply"));
  }
  // "<ok>" makes an unexpected success show up as a mismatch.
  std::string error_of(const std::string& name, shell::Json args) {
    auto r = call(name, std::move(args));
    return r.ok() ? "<ok>" : r.error_text();
  }
  // Returns a copy made under the lock.
  std::map<std::string, shell::Hotkey> table() {
    auto* s = host.state<lib::Shortcuts>();
    std::lock_guard g(s->mutex);
    return s->value.table;
  }
  std::vector<fake::EmittedEvent> events_named(const std::string& name) {
    std::vector<fake::EmittedEvent> out;
    for (const auto& e : host.events)
      if (e.event == name) out.push_back(e);
    return out;
  }
  void front_editor(std::optional<std::string> selected = std::nullopt) {
    fake::DesktopWindow w;
    w.title = "notes.txt - Mousepad";
    w.selection = std::move(selected);
    desktop.focus_window(7, w);
  }
  // Sharing the desktop's own pid is what marks this window as ours.
  void front_own_window() {
    fake::DesktopWindow own;
    own.pid = desktop.pid;
    own.title = "Lettrick";
    desktop.focus_window(3, own);
  }
};

}  // namespace fake
