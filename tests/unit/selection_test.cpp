#include <gtest/gtest.h>

#include "fake_host.hpp"
#include "platform/fake/desktop.hpp"
#include "selection/capture.hpp"
#include "selection/insert.hpp"
#include "selection/source.hpp"
#include "virtual_time.hpp"

namespace {

using selection::display_name;

using fake::VirtualTime;

struct Fixture : ::testing::Test {
  fake::FakeHost host;
  fake::FakeDesktop desktop;
  VirtualTime time{desktop};
  Fixture() { host.states().manage(selection::Source{}); }

  void front_editor(std::optional<std::string> selected) {
    fake::DesktopWindow w;
    w.title = "notes.txt - Mousepad";
    w.selection = std::move(selected);
    desktop.focus_window(7, w);
  }
  int count(const std::string& entry) {
    int n = 0;
    for (const auto& e : desktop.entries()) n += e == entry;
    return n;
  }
};

TEST(DisplayName, TakesThePartAfterTheLastSeparator) {
  const std::string long_name(300, 'x');
  const std::string cut_name(255, 'x');
  // A character outside the BMP takes two UTF-16 units; cut between them it becomes U+FFFD.
  const std::string emoji = "\xF0\x9F\x98\x80";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"report.docx - Writer", "Writer"},
      {"a - b - Mail", "Mail"},
      {"Calculator", "Calculator"},
      {"", "the app"},
      {"   ", "the app"},
      {"draft - ", "the app"},
      {"draft - \xE3\x80\x80", "the app"},  // ideographic space counts as white space
      {"draft - App ", "App "},
      {" - x", "x"},
      {"a-b", "a-b"},
      {long_name, cut_name},
      {std::string(254, 'y') + emoji, std::string(254, 'y') + "\xEF\xBF\xBD"},
      {std::string(200, 'y') + " - " + emoji, emoji},
      {"bad \xFF byte - Ed\xC3", "Ed\xEF\xBF\xBD"},
  };
  for (const auto& [title, name] : cases) EXPECT_EQ(display_name(title), name) << title;
  // The cut comes before the split: a separator beyond 255 units is not seen.
  EXPECT_EQ(display_name(std::string(254, 'z') + " - Tail"), std::string(254, 'z') + " ");
}

TEST_F(Fixture, OwnWindowInFrontIsNoSource) {
  fake::DesktopWindow own;
  own.pid = desktop.pid;
  own.title = "Lettrick";
  desktop.focus_window(3, own);
  selection::store_source(host, selection::SourceApp{"Old", 9});
  selection::remember_source_app(host, desktop);
  EXPECT_FALSE(selection::remembered_source(host));

  front_editor(std::nullopt);
  selection::remember_source_app(host, desktop);
  auto app = selection::remembered_source(host);
  ASSERT_TRUE(app);
  EXPECT_EQ(app->name, "Mousepad");
  EXPECT_EQ(app->window, 7u);

  desktop.front = 0;
  selection::remember_source_app(host, desktop);
  EXPECT_FALSE(selection::remembered_source(host));
}

TEST_F(Fixture, CaptureCopiesTheSelectionAndRestoresTheClipboard) {
  front_editor("line one\r\n\r\n");
  desktop.set_clipboard("KEEP");
  auto got = selection::take_selection(host, desktop, 65, time.timer());
  EXPECT_EQ(got.text, "line one");
  EXPECT_EQ(got.source, "Mousepad");
  EXPECT_EQ(desktop.clipboard, "KEEP");
  // Keys released at once: the copy follows the first key test with no sleep; the read waits
  // for the first 15 ms poll plus 30 ms.
  std::vector<std::string> expected = {"read", "copy", "sleep 15", "sleep 30", "read", "write KEEP"};
  EXPECT_EQ(desktop.entries(), expected);
  EXPECT_EQ(selection::remembered_source(host)->name, "Mousepad");
}

TEST_F(Fixture, NothingSelectedLeavesTheClipboardUnwritten) {
  front_editor(std::nullopt);
  desktop.set_clipboard("KEEP");
  auto got = selection::take_selection(host, desktop, 65, time.timer());
  EXPECT_EQ(got.text, "");
  EXPECT_EQ(got.source, "Mousepad");
  EXPECT_EQ(count("sleep 15"), 30);
  EXPECT_EQ(count("write KEEP"), 0);
  EXPECT_EQ(desktop.clipboard, "KEEP");
}

TEST_F(Fixture, ClipboardContentsDecideWhatIsRestored) {
  // Nothing to keep (an image was there): the copied text stays.
  front_editor("copied");
  desktop.set_clipboard(std::nullopt);
  EXPECT_EQ(selection::take_selection(host, desktop, 65, time.timer()).text, "copied");
  EXPECT_EQ(desktop.clipboard, "copied");
  // The copy is not text: text "" and the kept text goes back.
  fake::DesktopWindow w;
  w.title = "Viewer";
  w.selection = "pixels";
  w.selection_is_text = false;
  desktop.focus_window(8, w);
  desktop.set_clipboard("KEEP");
  auto got = selection::take_selection(host, desktop, 65, time.timer());
  EXPECT_EQ(got.text, "");
  EXPECT_EQ(got.source, "Viewer");
  EXPECT_EQ(desktop.clipboard, "KEEP");
}

TEST_F(Fixture, CaptureWaitsForModifiersAndTheShortcutKey) {
  // Polls while the modifiers are down, then while the shortcut's own key is down: one 10 ms
  // sleep per poll that found something held, then the copy.
  struct Case {
    int modifier_polls, key_polls, sleeps;
  } cases[] = {{3, 2, 5}, {0, 3, 3}, {2, 0, 2}, {0, 0, 0}};
  for (const auto& c : cases) {
    desktop.log.clear();
    front_editor("x");
    desktop.modifier_polls = c.modifier_polls;
    desktop.key_polls = c.key_polls;
    selection::take_selection(host, desktop, 65, time.timer());
    auto log = desktop.entries();
    std::vector<std::string> expected(static_cast<std::size_t>(c.sleeps), "sleep 10");
    expected.insert(expected.end(), {"read", "copy"});
    ASSERT_GE(log.size(), expected.size()) << c.modifier_polls << "/" << c.key_polls;
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(expected.size())),
              expected)
        << c.modifier_polls << "/" << c.key_polls;
  }

  // Keys held for good: the copy goes out after 800 ms anyway.
  desktop.log.clear();
  desktop.modifier_polls = 1000;
  time.now = 0;
  selection::take_selection(host, desktop, 65, time.timer());
  EXPECT_EQ(count("sleep 10"), 80);
  EXPECT_EQ(count("copy"), 1);
}

TEST_F(Fixture, NoSourceMeansNoKeysAndAnEmptySource) {
  selection::store_source(host, selection::SourceApp{"Old", 9});
  fake::DesktopWindow own;
  own.pid = desktop.pid;
  desktop.focus_window(3, own);
  desktop.set_clipboard("KEEP");
  auto got = selection::take_selection(host, desktop, 65, time.timer());
  EXPECT_EQ(got.text, "");
  EXPECT_FALSE(got.source);
  EXPECT_TRUE(desktop.entries().empty());
  EXPECT_FALSE(selection::remembered_source(host));
}

TEST(TrailingLineBreaks, OnlyTheEndIsTrimmed) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"text\r\n\r\n", "text"}, {"  spaced  ", "  spaced  "}, {"\nlead", "\nlead"},
      {"mix\n\r\n\r", "mix"},   {"\r\n", ""},                 {"a\nb\n", "a\nb"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(selection::strip_trailing_line_breaks(in), out);
}

selection::PasteBack insert(std::string text) {
  return {std::move(text), "no source", "{name} is gone.", "assistant", 60, 220, 450};
}

TEST_F(Fixture, PasteBackPastesIntoTheSourceAndRestores) {
  front_editor(std::nullopt);
  selection::remember_source_app(host, desktop);
  desktop.front = 0;
  desktop.set_clipboard("KEEP");
  host.windows["assistant"].visible = true;
  EXPECT_EQ(selection::paste_back(host, desktop, insert("NEW"), time.timer()), std::nullopt);
  std::vector<std::string> expected = {"read",     "write NEW", "sleep 60",  "activate 7",
                                       "sleep 220", "paste",    "sleep 450", "write KEEP"};
  EXPECT_EQ(desktop.entries(), expected);
  EXPECT_FALSE(host.windows["assistant"].visible);
  EXPECT_EQ(desktop.clipboard, "KEEP");

  // Nothing kept: the inserted text stays.
  desktop.set_clipboard(std::nullopt);
  EXPECT_EQ(selection::paste_back(host, desktop, insert("NEW2"), time.timer()), std::nullopt);
  EXPECT_EQ(desktop.clipboard, "NEW2");
}

TEST_F(Fixture, PasteBackFailures) {
  desktop.set_clipboard("KEEP");
  // No source: nothing touched.
  EXPECT_EQ(selection::paste_back(host, desktop, insert("NEW"), time.timer()), "no source");
  EXPECT_TRUE(desktop.entries().empty());

  // The clipboard refuses: its error, the window stays.
  selection::store_source(host, selection::SourceApp{"the app", 7});
  host.windows["assistant"].visible = true;
  desktop.write_error = "clipboard busy";
  EXPECT_EQ(selection::paste_back(host, desktop, insert("NEW"), time.timer()), "clipboard busy");
  EXPECT_TRUE(host.windows["assistant"].visible);

  // The window closed: our window is hidden, the text stays on the clipboard, no paste.
  desktop.write_error.clear();
  EXPECT_EQ(selection::paste_back(host, desktop, insert("NEW"), time.timer()), "the app is gone.");
  EXPECT_FALSE(host.windows["assistant"].visible);
  EXPECT_EQ(desktop.clipboard, "NEW");
  EXPECT_EQ(count("paste"), 0);
}

}  // namespace
