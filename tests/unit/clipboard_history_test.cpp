// The clipboard history on fakes: its file, its loader, the watcher's rules and the commands.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "clipboard_history/history.hpp"
#include "clipboard_history/watcher.hpp"
#include "fake_host.hpp"
#include "lib/commands.hpp"
#include "platform/fake/desktop.hpp"
#include "platform/fake/services.hpp"
#include "selection/source.hpp"
#include "temp_dir.hpp"
#include "virtual_time.hpp"

namespace {

namespace ch = clipboard_history;
namespace fs = std::filesystem;
using shell::Json;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}
unsigned mode_of(const fs::path& p) {
  struct stat st{};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(HistoryFile, WrittenByteForByte) {
  EXPECT_EQ(ch::serialize({}), "[]");
  std::vector<ch::Item> items = {
      {1767225600123, "say \"hi\"\\ \n\ttab\x01 \xc3\xa9 \xf0\x9f\x98\x80 </p>", 1767225600124, true},
      {18446744073709551615ull, "b", 0, false},
  };
  EXPECT_EQ(ch::serialize(items),
            "[\n"
            "  {\n"
            "    \"id\": 1767225600123,\n"
            "    \"text\": \"say \\\"hi\\\"\\\\ \\n\\ttab\\u0001 \xc3\xa9 \xf0\x9f\x98\x80 </p>\",\n"
            "    \"createdAt\": 1767225600124,\n"
            "    \"pinned\": true\n"
            "  },\n"
            "  {\n"
            "    \"id\": 18446744073709551615,\n"
            "    \"text\": \"b\",\n"
            "    \"createdAt\": 0,\n"
            "    \"pinned\": false\n"
            "  }\n"
            "]");
  auto back = ch::parse(ch::serialize(items));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, items);
}

TEST(HistoryFile, LoaderRefusesAnyFault) {
  const std::string good = R"({"id": 5, "text": "a", "createdAt": 6, "pinned": false})";
  const char* refused[] = {
      "",
      "{}",
      "null",
      "[",
      R"([{"id": 5, "text": "a", "createdAt": 6, "pinned": false},)",
      R"([{"id": 5, "text": "a", "createdAt": 6, "pinned": fal)",
      R"([{"text": "a", "createdAt": 6, "pinned": false}])",
      R"([{"id": 5, "text": "a", "createdAt": 6}])",
      R"([{"id": 5, "id": 7, "text": "a", "createdAt": 6, "pinned": false}])",
      R"([{"id": 5, "text": "a", "createdAt": 6, "pinned": false, "pinned": true}])",
      R"([{"id": "5", "text": "a", "createdAt": 6, "pinned": false}])",
      R"([{"id": -5, "text": "a", "createdAt": 6, "pinned": false}])",
      R"([{"id": 5.0, "text": "a", "createdAt": 6, "pinned": false}])",
      R"([{"id": 18446744073709551616, "text": "a", "createdAt": 6, "pinned": false}])",
      R"([{"id": 5, "text": 1, "createdAt": 6, "pinned": false}])",
      R"([{"id": 5, "text": null, "createdAt": 6, "pinned": false}])",
      R"([{"id": 5, "text": "a", "createdAt": -1, "pinned": false}])",
      R"([{"id": 5, "text": "a", "createdAt": 6, "pinned": "false"}])",
      R"([{"id": 5, "text": "a", "createdAt": 6, "pinned": 0}])",
      "[{\"id\": 5, \"text\": \"\xff\", \"createdAt\": 6, \"pinned\": false}]",  // not UTF-8
      R"([[]])",
      R"([5])",
  };
  for (const char* text : refused) EXPECT_FALSE(ch::parse(text)) << text;

  // Other members are ignored (also ones named like ours inside them); equal texts and
  // identifiers and any number of items are taken as they are.
  auto taken = ch::parse(R"([{"extra": {"id": "x", "pinned": 1}, "id": 5, "text": "a", "createdAt": 6, "pinned": true},
                             {"id": 5, "text": "a", "createdAt": 6, "pinned": false}])");
  ASSERT_TRUE(taken);
  EXPECT_EQ(*taken, (std::vector<ch::Item>{{5, "a", 6, true}, {5, "a", 6, false}}));
  std::string many = "[";
  for (int i = 0; i < 150; ++i) many += (i ? "," : "") + good;
  EXPECT_EQ(ch::parse(many + "]")->size(), 150u);
  EXPECT_EQ(ch::parse("[]")->size(), 0u);
}

// A filled history in a temporary folder, a scripted clipboard and a counting clock.
struct History : ::testing::Test {
  fake::TempDir tmp;
  fake::FakeHost host;
  fake::FakeDesktop desktop;
  fs::path path = tmp.path / "data" / "com.lettrick.desktop" / "clipboard-history.json";
  ch::Watch watch;
  std::uint64_t clock_now = 1000;

  History() {
    host.states().manage(ch::State{});
    host.states().manage(selection::Source{});
  }
  void fill() { ch::load_into_state(host, path); }
  void cycle() {
    ch::watch_cycle(host, desktop, watch, [this] { return clock_now++; });
    clock_now += 700;
  }
  void copy(std::optional<std::string> text, bool secret = false) {
    desktop.set_clipboard(std::move(text), secret);
    cycle();
  }
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const auto& i : ch::history_snapshot(host)) out.push_back(i.text + (i.pinned ? "*" : ""));
    return out;
  }
  ch::ClipboardHistory& raw() { return *host.state<ch::State>()->value.history; }
  long reads() {
    auto log = desktop.entries();
    return std::count(log.begin(), log.end(), "read");
  }
};

TEST_F(History, InsertionRules) {
  fill();
  copy("  A\n");
  EXPECT_EQ(texts(), (std::vector<std::string>{"A"}));
  copy("A");  // the same text again
  copy("B");
  copy("A");  // A-B-A
  EXPECT_EQ(texts(), (std::vector<std::string>{"A", "B"}));
  auto items = ch::history_snapshot(host);
  EXPECT_GT(items[0].id, items[1].id);
  EXPECT_EQ(items[0].created_at, items[0].id + 1);

  copy(std::nullopt);  // an image: `lastSeen` stays A
  copy("A");
  EXPECT_EQ(ch::history_snapshot(host)[0].id, items[0].id);

  copy(" \t\xe2\x80\x83\n");  // white space only: not stored, `lastSeen` unchanged
  copy("A");
  EXPECT_EQ(ch::history_snapshot(host)[0].id, items[0].id);

  ch::pin(host, items[1].id, true);
  EXPECT_EQ(texts(), (std::vector<std::string>{"A", "B*"}));
  copy("B");  // a pinned text copied again comes to the front unpinned
  EXPECT_EQ(texts(), (std::vector<std::string>{"B", "A"}));

  // Invalid UTF-8 from an owner is kept as text with replacement characters.
  copy("x\xffy");
  EXPECT_EQ(texts()[0], "x\xef\xbf\xbdy");
}

TEST_F(History, TheHundredAndFirstItemPushesOutEvenAPinnedOne) {
  fill();
  for (int i = 0; i < 100; ++i) copy("t" + std::to_string(i));
  auto oldest = ch::history_snapshot(host).back();
  EXPECT_EQ(oldest.text, "t0");
  ch::pin(host, oldest.id, true);
  copy("t100");
  auto items = ch::history_snapshot(host);
  ASSERT_EQ(items.size(), 100u);
  EXPECT_EQ(items.front().text, "t100");
  EXPECT_EQ(items.back().text, "t1");
  EXPECT_EQ(ch::parse(read(path))->size(), 100u);
}

TEST_F(History, ReadsOnlyWhenTheCounterMovedOrRecordingCameBack) {
  desktop.set_clipboard("before");
  cycle();  // not filled yet: nothing read
  EXPECT_EQ(reads(), 0);
  fill();
  cycle();  // the first cycle after the history exists reads
  EXPECT_EQ(texts(), (std::vector<std::string>{"before"}));
  for (int i = 0; i < 5; ++i) cycle();  // unchanged clipboard: no request at all
  EXPECT_EQ(reads(), 1);

  ch::set_enabled(host, false);
  copy("while off");
  cycle();
  EXPECT_EQ(reads(), 1);
  ch::set_enabled(host, true);
  cycle();  // re-enabled: the text still on the clipboard is taken in
  EXPECT_EQ(texts(), (std::vector<std::string>{"while off", "before"}));
  EXPECT_EQ(reads(), 2);

  // Our own write moves the counter like any copy.
  ASSERT_TRUE(ch::copy(host, desktop, ch::history_snapshot(host)[1].id).ok());
  cycle();
  EXPECT_EQ(texts(), (std::vector<std::string>{"before", "while off"}));
}

TEST_F(History, APasswordManagersSecretIsNotRecorded) {
  fill();
  copy("visible");
  copy("hunter2", true);
  EXPECT_EQ(texts(), (std::vector<std::string>{"visible"}));
  EXPECT_EQ(raw().last_seen, "visible");
  EXPECT_EQ(read(path).find("hunter2"), std::string::npos);
}

TEST_F(History, CommandsChangeAndSaveTheFile) {
  // Before the set-up filled the state.
  EXPECT_EQ(ch::list(host).value, Json::array());
  EXPECT_EQ(ch::copy(host, desktop, 1).error_text(), "Clipboard item no longer exists");
  EXPECT_TRUE(ch::clear(host).ok());
  EXPECT_FALSE(fs::exists(path));

  fill();
  copy("one");
  copy("two");
  copy("three");
  auto items = ch::history_snapshot(host);
  Json listed = ch::list(host).value;
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0]["text"], "three");
  EXPECT_EQ(listed[0]["id"], items[0].id);
  EXPECT_EQ(listed[0]["createdAt"], items[0].created_at);
  EXPECT_EQ(listed[0]["pinned"], false);

  ch::pin(host, items[1].id, true);
  EXPECT_EQ(ch::parse(read(path))->at(1).pinned, true);
  ch::pin(host, 424242, true);  // unknown: nothing

  ch::clear(host);
  EXPECT_EQ(texts(), (std::vector<std::string>{"two*"}));
  EXPECT_EQ(*ch::parse(read(path)), ch::history_snapshot(host));
  // Nothing changed, nothing written: clearing only pinned items, pinning to the same flag,
  // removing an unknown identifier.
  fs::remove(path);
  ch::clear(host);
  ch::pin(host, items[1].id, true);
  ch::remove(host, 424242);
  EXPECT_EQ(texts(), (std::vector<std::string>{"two*"}));
  EXPECT_FALSE(fs::exists(path));

  ch::remove(host, items[1].id);
  EXPECT_EQ(read(path), "[]");

  // The folder and the file are the user's alone.
  EXPECT_EQ(mode_of(path.parent_path()), 0700u);
  EXPECT_EQ(mode_of(path), 0600u);
}

TEST_F(History, AFileThatDoesNotLoadIsKeptAside) {
  const std::string broken = R"([{"id": 1, "text": "precious", "createdAt": 1}])";
  write(path, broken);
  write(path.string() + ".unreadable", "an earlier one");
  fill();
  EXPECT_TRUE(texts().empty());
  EXPECT_EQ(read(path), broken);  // untouched until the first save
  copy("new");
  EXPECT_EQ(read(path.string() + ".unreadable-2"), broken);
  EXPECT_EQ(read(path.string() + ".unreadable"), "an earlier one");
  EXPECT_EQ(ch::parse(read(path))->size(), 1u);
  copy("newer");  // kept aside once only
  EXPECT_FALSE(fs::exists(path.string() + ".unreadable-3"));

  // A missing file or a good one is never moved.
  fake::TempDir other;
  fs::path good = other.path / "clipboard-history.json";
  write(good, "[]");
  EXPECT_FALSE(ch::load_file(good).keep_aside);
  EXPECT_FALSE(ch::load_file(other.path / "missing.json").keep_aside);
}

TEST_F(History, AFailedReadIsTriedAgainAndTooLargeTextsAreLeftOut) {
  fill();
  // A busy owner: the change stays unseen until a read succeeds.
  desktop.failing_reads = 2;
  copy("late but real");
  EXPECT_TRUE(texts().empty());
  cycle();
  cycle();
  EXPECT_EQ(texts(), (std::vector<std::string>{"late but real"}));
  EXPECT_EQ(reads(), 3);

  // At the bound it is kept; beyond it is left out whole, read once, and `lastSeen` stays.
  const std::string at_bound(ch::kMaxItemBytes, 'a');
  copy(at_bound);
  EXPECT_EQ(ch::history_snapshot(host)[0].text.size(), ch::kMaxItemBytes);
  copy(std::string(ch::kMaxItemBytes + 1, 'b'));
  cycle();
  EXPECT_EQ(ch::history_snapshot(host).size(), 2u);
  EXPECT_EQ(reads(), 5);
  EXPECT_EQ(raw().last_seen, at_bound);

  // A desktop that cannot see every copy: read every cycle, still added once.
  desktop.changes_seen = false;
  cycle();
  cycle();
  EXPECT_EQ(reads(), 7);
  EXPECT_EQ(ch::history_snapshot(host).size(), 2u);
}

TEST_F(History, TheLoaderIsBoundedAndNeverBlocksOnWhatIsAtThePath) {
  auto item = [](int id, const std::string& text) {
    return R"({"id": )" + std::to_string(id) + R"(, "text": ")" + text + R"(", "createdAt": 1, "pinned": false})";
  };
  // More than 100 items: the first 100 are read, the rest of the file is not (it is not even
  // valid JSON there). Items over the bound are left out.
  std::string many = "[" + item(0, std::string(ch::kMaxItemBytes + 1, 'x'));
  for (int i = 1; i <= 150; ++i) many += "," + item(i, "t" + std::to_string(i));
  write(path, many + ", this is not JSON");
  auto loaded = ch::load_file(path);
  EXPECT_FALSE(loaded.keep_aside);
  ASSERT_EQ(loaded.items.size(), 100u);
  EXPECT_EQ(loaded.items.front().text, "t1");
  EXPECT_EQ(loaded.items.back().text, "t100");
  // A fault within the first 100 items still refuses the file.
  write(path, "[" + item(1, "a") + R"(, {"id": 2}])");
  EXPECT_TRUE(ch::load_file(path).keep_aside);

  // A FIFO and a folder at the path are set aside like a file that does not load.
  fs::remove(path);
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  EXPECT_TRUE(ch::load_file(path).keep_aside);  // returns at once, no writer needed
  fill();
  copy("after the FIFO");
  EXPECT_EQ(fs::status(path.string() + ".unreadable").type(), fs::file_type::fifo);
  EXPECT_EQ(ch::parse(read(path))->size(), 1u);

  fs::remove(path);
  fs::create_directories(path / "inside");
  fill();
  copy("after the folder");
  EXPECT_TRUE(fs::is_directory(path.string() + ".unreadable-2"));
  EXPECT_EQ(ch::parse(read(path))->at(0).text, "after the folder");
}

TEST_F(History, APollingPageGetsTheListOnlyWhenItChanged) {
  auto listed = [this](std::optional<std::uint64_t> since) {
    auto reply = ch::list_since(host, since);
    EXPECT_TRUE(reply.prepared);
    return Json::parse(reply.data);
  };
  fill();
  copy("one");
  copy("two \"quoted\"\n");
  Json first = listed(std::nullopt);
  EXPECT_EQ(first["items"], ch::list(host).value);
  const std::uint64_t r = first["revision"];
  EXPECT_EQ(listed(r), (Json{{"revision", r}}));  // unchanged: no items at all
  ch::pin(host, ch::history_snapshot(host)[1].id, true);
  Json after = listed(r);
  EXPECT_GT(after["revision"].get<std::uint64_t>(), r);
  EXPECT_EQ(after["items"][1]["pinned"], true);
  EXPECT_EQ(after["items"], ch::list(host).value);
  ch::pin(host, ch::history_snapshot(host)[1].id, true);  // the same flag: no change
  EXPECT_EQ(listed(after["revision"]).size(), 1u);
}

TEST_F(History, PasteRunsThePasteBackSequenceWithItsOwnPauses) {
  fill();
  copy("earlier");
  copy("KEEP");
  const auto id = ch::history_snapshot(host)[1].id;
  fake::VirtualTime time{desktop};

  EXPECT_EQ(ch::paste(host, desktop, 999, time.timer()).error_text(), "Clipboard item no longer exists");
  EXPECT_EQ(ch::paste(host, desktop, id, time.timer()).error_text(), "The previous app is no longer available");

  selection::store_source(host, selection::SourceApp{"Mousepad", 99});  // closed since
  EXPECT_EQ(ch::paste(host, desktop, id, time.timer()).error_text(), "Mousepad is not open any more");
  EXPECT_EQ(desktop.clipboard, "earlier");

  fake::DesktopWindow editor;
  editor.title = "notes.txt - Mousepad";
  desktop.focus_window(7, editor);
  selection::remember_source_app(host, desktop);
  desktop.set_clipboard("KEEP");
  host.windows["clipboard"].visible = true;
  desktop.log.clear();
  EXPECT_TRUE(ch::paste(host, desktop, id, time.timer()).ok());
  EXPECT_FALSE(host.windows["clipboard"].visible);
  EXPECT_EQ(desktop.entries(), (std::vector<std::string>{"read", "write earlier", "sleep 220", "activate 7",
                                                          "sleep 350", "paste", "sleep 450", "write KEEP"}));
}

TEST_F(History, CommandsThroughTheRouterAndTheSetUpStep) {
  platform::Platform platform;
  fake::FakeFolders folders;
  folders.data = path.parent_path();
  platform.folders = &folders;
  lib::Context ctx{host, platform};
  lib::Router router{host};
  lib::register_clipboard_commands(router, ctx);
  write(path, R"([{"id": 3, "text": "kept", "createdAt": 4, "pinned": true}])");
  lib::setup_clipboard_history(ctx);  // no desktop: loaded, nothing watched
  EXPECT_EQ(raw().path, path);
  EXPECT_TRUE(raw().enabled);
  EXPECT_EQ(raw().last_seen, "");

  auto call = [&](const char* name, Json args) {
    std::optional<shell::Reply> reply;
    router.dispatch(name, args, lib::Caller{"main"}, [&](shell::Reply r) { reply = std::move(r); });
    host.run_tasks();
    return reply.value_or(shell::Reply::error("no reply"));
  };
  EXPECT_EQ(call("clipboard_list", Json::object()).value.dump(), R"([{"id":3,"text":"kept","createdAt":4,"pinned":true}])");
  EXPECT_EQ(call("clipboard_copy", {{"id", 3u}}).error_text(), "The clipboard is not available on this desktop");
  EXPECT_TRUE(call("clipboard_pin", {{"id", 3u}, {"pinned", false}}).ok());
  ch::wait_for_saves();  // the program saves on a thread of its own
  EXPECT_FALSE(ch::parse(read(path))->at(0).pinned);
}

}  // namespace
