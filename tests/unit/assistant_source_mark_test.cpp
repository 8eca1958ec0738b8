// "Replace" pastes only into the application the assistant's text was taken from.
#include <gtest/gtest.h>

#include <algorithm>

#include "lib/commands.hpp"
#include "lib/windows.hpp"
#include "platform/fake/desktop.hpp"
#include "selection/source.hpp"
#include "shell_rig.hpp"

namespace {

using shell::Json;

// Replace is called from the assistant's page.
struct SourceMark : fake::ShellRig {
  shell::Reply call(const std::string& name, Json args) { return ShellRig::call(name, std::move(args), "assistant"); }
  void front(platform::WindowId id, const std::string& title, std::optional<std::string> selected = std::nullopt) {
    fake::DesktopWindow w;
    w.title = title;
    w.selection = std::move(selected);
    desktop.focus_window(id, w);
  }
  // The mark the last "assistant-selection" carried.
  Json last_selection() {
    for (auto it = host.events.rbegin(); it != host.events.rend(); ++it)
      if (it->event == "assistant-selection") return it->payload;
    return nullptr;
  }
  long pastes() { return std::count(desktop.log.begin(), desktop.log.end(), "paste"); }
};

TEST_F(SourceMark, CaptureSendsAMarkThatChangesWithEveryNewSource) {
  front(7, "notes.txt - Mousepad", "first line");
  lib::capture_selection(ctx, std::nullopt);
  Json first = last_selection();
  ASSERT_TRUE(first.contains("sourceMark"));
  EXPECT_EQ(first["text"], "first line");
  EXPECT_EQ(first["source"], "Mousepad");
  EXPECT_TRUE(first["sourceMark"].is_number_unsigned());

  // The same window again, even under a new title, is the same source.
  front(7, "*notes.txt - Mousepad", "first line");
  lib::capture_selection(ctx, std::nullopt);
  EXPECT_EQ(last_selection()["sourceMark"], first["sourceMark"]);
  EXPECT_EQ(last_selection()["source"], "Mousepad");

  front(8, "notes.txt - Mousepad", "first line");
  lib::capture_selection(ctx, std::nullopt);
  EXPECT_NE(last_selection()["sourceMark"], first["sourceMark"]);
}

TEST_F(SourceMark, ReplacePastesOnlyWhileTheCapturedSourceIsStillRemembered) {
  front(7, "notes.txt - Mousepad", "line");
  lib::capture_selection(ctx, std::nullopt);
  Json mark = last_selection()["sourceMark"];

  // Still the same source: the paste goes there.
  desktop.set_clipboard("KEEP");
  front(3, "Other");  // our window hid; whatever is in front does not matter
  EXPECT_TRUE(call("insert_text", {{"text", "NEW"}, {"sourceMark", mark}}).ok());
  EXPECT_EQ(pastes(), 1);
  EXPECT_EQ(desktop.clipboard, "KEEP");

  // The clipboard popup (or dictation) remembered another app since: nothing is pasted there,
  // the clipboard is not touched and the assistant stays open.
  front(9, "Inbox - Mail");
  selection::remember_source_app(host, desktop);
  host.windows["assistant"].visible = true;
  desktop.log.clear();
  auto reply = call("insert_text", {{"text", "NEW"}, {"sourceMark", mark}});
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error_text(), "Another app was used with Lettrick since this text was selected. Use Copy instead.");
  EXPECT_TRUE(desktop.log.empty());
  EXPECT_EQ(desktop.clipboard, "KEEP");
  EXPECT_TRUE(host.windows["assistant"].visible);

  // Without a mark (dictation's insertion) the current source is used, as before.
  EXPECT_TRUE(call("insert_text", {{"text", "NEW"}}).ok());
  EXPECT_EQ(pastes(), 1);
  // A mark that is not a counter is ignored like any member the command does not name.
  EXPECT_TRUE(call("insert_text", {{"text", "NEW"}, {"sourceMark", "x"}}).ok());
}

TEST_F(SourceMark, RememberingTheCapturedWindowAgainKeepsReplaceWorking) {
  front(7, "notes.txt - Mousepad", "line");
  lib::capture_selection(ctx, std::nullopt);
  Json mark = last_selection()["sourceMark"];
  // Dictation into the same editor remembers it again before Replace.
  selection::remember_source_app(host, desktop);
  EXPECT_TRUE(call("insert_text", {{"text", "NEW"}, {"sourceMark", mark}}).ok());
  EXPECT_EQ(pastes(), 1);
}

TEST_F(SourceMark, ACaptureWithNoSourceStillMovesTheMark) {
  front(7, "notes.txt - Mousepad", "line");
  lib::capture_selection(ctx, std::nullopt);
  Json mark = last_selection()["sourceMark"];
  fake::DesktopWindow own;
  own.pid = desktop.pid;
  desktop.focus_window(3, own);
  lib::capture_selection(ctx, std::nullopt);
  EXPECT_TRUE(last_selection()["source"].is_null());
  EXPECT_NE(last_selection()["sourceMark"], mark);
  // The remembered source is empty now, which is its own reply.
  EXPECT_EQ(call("insert_text", {{"text", "NEW"}, {"sourceMark", mark}}).error_text(),
            "Open the assistant from another app to replace text there.");
}

}  // namespace
