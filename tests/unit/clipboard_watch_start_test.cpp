// The clipboard watcher from the program's start: a text copied before it is taken in.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "clipboard_history/history.hpp"
#include "clipboard_history/watcher.hpp"
#include "fake_host.hpp"
#include "lib/commands.hpp"
#include "platform/fake/desktop.hpp"
#include "platform/fake/services.hpp"
#include "selection/source.hpp"
#include "temp_dir.hpp"

namespace {

namespace ch = clipboard_history;

// The setup step starts the real watcher thread, which runs for the life of the process: what it
// uses, but for the folder, is never freed.
TEST(ClipboardWatchStart, TextOnTheClipboardBeforeTheStartIsRecorded) {
  fake::TempDir tmp;
  auto* host = new fake::FakeHost;
  auto* desktop = new fake::FakeDesktop;
  auto* folders = new fake::FakeFolders;
  auto* platform = new platform::Platform;
  host->states().manage(ch::State{});
  host->states().manage(selection::Source{});
  folders->data = tmp.path / "data" / "com.lettrick.desktop";
  platform->folders = folders;
  platform->desktop = desktop;
  // Copied by another program before ours started: its change counter has not moved since.
  desktop->clipboard = "copied before the start";
  desktop->sequence = 0;

  auto* ctx = new lib::Context{*host, *platform};
  lib::setup_clipboard_history(*ctx);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (ch::history_snapshot(*host).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const auto items = ch::history_snapshot(*host);
  ASSERT_EQ(items.size(), 1u) << "the watcher took nothing in";
  EXPECT_EQ(items[0].text, "copied before the start");
}

}  // namespace
