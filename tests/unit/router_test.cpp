#include "lib/router.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fake_host.hpp"

namespace {

using lib::Json;
using lib::Reply;

struct Call {
  std::string name;
  Json args;
  std::string expected;  // "" for success
};

Reply dispatch(const lib::Router& router, fake::FakeHost& host, const std::string& name, const Json& args) {
  Reply got = Reply::error("no reply");
  router.dispatch(name, args, lib::Caller{"main"}, [&](Reply r) { got = std::move(r); });
  host.run_tasks();
  return got;
}

// The product's command table and the three commands added to it: every name in order, its arguments with their types in decoding
// order, and where it runs.
struct Row {
  std::string name;
  std::vector<std::pair<std::string, lib::ArgType>> args;
  lib::RunsOn runs;
};

TEST(Router, TableIsTheProductsThirtyEightCommandsAndOurThreeWithTheirArgumentsAndWhereTheyRun) {
  using enum lib::ArgType;
  constexpr auto S = String, B = Boolean, N = Number, V = Value, M = StringMap;
  constexpr auto Inline = lib::RunsOn::Inline, Task = lib::RunsOn::Task;
  std::vector<Row> want = {
      {"set_shortcut", {{"kind", S}, {"accelerator", S}}, Inline},
      // our shortcuts let their keys through while a shortcut recorder listens, added to the product's table
      {"pause_shortcuts", {{"paused", B}}, Inline},
      {"set_mic_visible", {{"visible", B}}, Inline},
      {"open_window", {{"label", S}}, Inline},
      {"send_to_assistant", {{"text", S}}, Inline},
      {"accessibility_status", {}, Inline},
      {"request_accessibility", {}, Inline},
      {"show_alarm", {{"payload", V}}, Inline},
      {"capture_rect", {{"x", U32}, {"y", U32}, {"width", U32}, {"height", U32}}, Inline},
      {"capture_fullscreen", {}, Inline},
      {"insert_text", {{"text", S}}, Task},
      {"system_audio_supported", {}, Inline},
      {"start_recording", {{"mic", B}, {"system", B}, {"chunkSeconds", U32}}, Task},
      {"stop_recording", {}, Inline},
      {"recording_status", {}, Inline},
      {"import_audio", {{"path", S}, {"chunkSeconds", U32}}, Inline},
      {"read_chunk", {{"path", S}}, Inline},
      // the pieces a recording left on disk, added to the product's table
      {"recording_pieces", {{"id", S}}, Inline},
      {"delete_recording", {{"id", S}}, Inline},
      {"detect_local_whisper", {}, Inline},
      {"save_text", {{"path", S}, {"contents", S}}, Inline},
      {"open_ics", {{"name", S}, {"contents", S}}, Inline},
      {"mac_calendar_status", {}, Inline},
      {"mac_calendar_request", {}, Task},
      {"mac_calendar_events", {{"from", N}, {"until", N}}, Inline},
      {"oauth_listen", {}, Inline},
      {"oauth_token", {{"url", S}, {"form", M}}, Task},
      {"secret_set", {{"key", S}, {"value", S}}, Inline},
      {"secret_get", {{"key", S}}, Inline},
      {"secret_delete", {{"key", S}}, Inline},
      {"device_fingerprint", {}, Inline},
      // the pages' small stores, written whole, added to the product's table
      {"store_write", {{"key", S}, {"value", V}}, Inline},
      {"clipboard_list", {}, Inline},
      {"clipboard_set_enabled", {{"enabled", B}}, Inline},
      {"clipboard_pin", {{"id", U64}, {"pinned", B}}, Inline},
      {"clipboard_remove", {{"id", U64}}, Inline},
      {"clipboard_clear", {}, Inline},
      {"clipboard_copy", {{"id", U64}}, Inline},
      {"clipboard_paste", {{"id", U64}}, Inline},
      {"detect_local_clis", {}, Inline},
      {"run_local_cli", {{"provider", S}, {"prompt", S}}, Inline},
  };
  // Off the main thread although the table says inline, so the windows keep working meanwhile: the
  // commands that wait for another program (a local AI tool, the opener, the paste-back) on the
  // pool, and the secrets one at a time, since a keyring may wait for a prompt.
  const std::set<std::string> on_pool = {"detect_local_clis", "run_local_cli", "clipboard_paste", "open_ics"};
  const std::set<std::string> ordered = {"secret_set", "secret_get", "secret_delete", "store_write"};
  for (auto& row : want) {
    if (on_pool.count(row.name)) row.runs = Task;
    if (ordered.count(row.name)) row.runs = lib::RunsOn::Ordered;
  }

  const auto& table = lib::command_table();
  ASSERT_EQ(table.size(), 41u);
  ASSERT_EQ(want.size(), 41u);
  for (std::size_t i = 0; i < table.size(); ++i) {
    const auto& got = table[i];
    EXPECT_EQ(got.name, want[i].name) << "row " << i;
    std::vector<std::pair<std::string, lib::ArgType>> args;
    for (const auto& a : got.args) args.emplace_back(a.name, a.type);
    EXPECT_EQ(args, want[i].args) << want[i].name;
    EXPECT_EQ(got.runs, want[i].runs) << want[i].name;
    EXPECT_EQ(lib::find_command(want[i].name), &got) << want[i].name;
  }
}

TEST(Router, OrderedCommandsRunOnOnePoolTaskInTheOrderCalled) {
  fake::FakeHost host;
  lib::Router router(host);
  std::vector<std::string> ran;
  for (const char* name : {"secret_set", "secret_get", "secret_delete"})
    router.bind(name, [&ran, name](const lib::Args& a, const lib::Caller& c) {
      ran.push_back(std::string(name) + " " + a.str("key") + "@" + c.window);
      return Reply::null();
    });
  std::vector<std::string> replies;
  auto call = [&](const char* name, Json args, const char* window) {
    router.dispatch(name, args, lib::Caller{window},
                    [&replies, name](Reply r) { replies.push_back(std::string(name) + (r.ok() ? "" : " failed")); });
  };
  call("secret_set", {{"key", "calendar-a"}, {"value", "v"}}, "main");
  call("secret_get", {{"key", "calendar-a"}}, "assistant");
  call("secret_get", Json::object(), "main");  // its decoding error keeps its place
  call("secret_delete", {{"key", "calendar-a"}}, "main");
  EXPECT_TRUE(replies.empty());        // nothing runs inside the calls
  ASSERT_EQ(host.tasks.size(), 1u);    // one task drains them all, so none can overtake another
  host.run_tasks();
  EXPECT_EQ(ran, (std::vector<std::string>{"secret_set calendar-a@main", "secret_get calendar-a@assistant",
                                           "secret_delete calendar-a@main"}));
  EXPECT_EQ(replies, (std::vector<std::string>{"secret_set", "secret_get", "secret_get failed", "secret_delete"}));

  // Once drained, the next call starts a new task.
  call("secret_get", {{"key", "calendar-a"}}, "main");
  EXPECT_EQ(host.tasks.size(), 1u);
}

TEST(Router, DecodingAndErrorTexts) {
  fake::FakeHost host;
  lib::Router router(host);
  int ran = 0;
  for (const auto& c : lib::command_table())
    router.bind(c.name, [&](const lib::Args&, const lib::Caller&) {
      ++ran;
      return Reply::null();
    });

  const std::string big = "18446744073709551615";
  const std::vector<Call> cases = {
      {"open_windowx", Json::object(), "Command open_windowx not found"},
      {"Open_window", Json::object(), "Command Open_window not found"},
      {"set_mic_visible", Json::object(),
       "invalid args `visible` for command `set_mic_visible`: command set_mic_visible missing required key visible"},
      {"set_mic_visible", {{"visible", "yes"}},
       "invalid args `visible` for command `set_mic_visible`: invalid type: string \"yes\", expected a boolean"},
      {"capture_rect", {{"x", -1}, {"y", 0}, {"width", 5}, {"height", 5}},
       "invalid args `x` for command `capture_rect`: invalid value: integer `-1`, expected u32"},
      {"capture_rect", {{"x", 1.5}, {"y", 0}, {"width", 5}, {"height", 5}},
       "invalid args `x` for command `capture_rect`: invalid type: floating point `1.5`, expected u32"},
      {"capture_rect", {{"x", 4294967296ull}, {"y", 0}, {"width", 5}, {"height", 5}},
       "invalid args `x` for command `capture_rect`: invalid value: integer `4294967296`, expected u32"},
      {"capture_rect", {{"x", 4294967295ull}, {"y", "0"}},
       "invalid args `y` for command `capture_rect`: invalid type: string \"0\", expected u32"},
      // The first failing argument ends the call: "pinned" is not looked at.
      {"clipboard_pin", {{"id", "7"}},
       "invalid args `id` for command `clipboard_pin`: invalid type: string \"7\", expected u64"},
      {"clipboard_pin", {{"id", Json::parse(big)}, {"pinned", true}}, ""},
      {"clipboard_remove", {{"id", -3}}, "invalid args `id` for command `clipboard_remove`: invalid value: integer `-3`, expected u64"},
      {"show_alarm", {{"payload", nullptr}}, ""},
      {"show_alarm", Json::object(),
       "invalid args `payload` for command `show_alarm`: command show_alarm missing required key payload"},
      {"open_window", {{"label", "main"}, {"extra", {1, 2}}}, ""},
      {"mac_calendar_events", {{"from", 1.5}, {"until", -2}}, ""},
      {"mac_calendar_events", {{"from", true}, {"until", 1}},
       "invalid args `from` for command `mac_calendar_events`: invalid type: boolean `true`, expected f64"},
      {"oauth_token", {{"url", "https://x"}, {"form", {{"a", "1"}}}}, ""},
      {"oauth_token", {{"url", "https://x"}, {"form", {{"a", 1}}}},
       "invalid args `form` for command `oauth_token`: invalid type: integer `1`, expected a string"},
      {"oauth_token", {{"url", "https://x"}, {"form", {1}}},
       "invalid args `form` for command `oauth_token`: invalid type: sequence, expected a map"},
  };
  for (const auto& c : cases) {
    int before = ran;
    Reply r = dispatch(router, host, c.name, c.args);
    if (c.expected.empty()) {
      EXPECT_TRUE(r.ok()) << c.name << " " << c.args.dump() << ": " << r.error_text();
      EXPECT_EQ(ran, before + 1) << c.name;
    } else {
      EXPECT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.error_text(), c.expected) << c.args.dump();
      EXPECT_EQ(ran, before) << "handler ran for " << c.name;
    }
  }
}

TEST(Router, TaskCommandsRunOnThePoolAndUnboundCommandsSaySo) {
  fake::FakeHost host;
  lib::Router router(host);
  std::string seen;
  router.bind("insert_text", [&](const lib::Args& a, const lib::Caller& c) {
    seen = a.str("text") + "@" + c.window;
    return Reply::null();
  });
  bool replied = false;
  router.dispatch("insert_text", {{"text", "hi"}}, lib::Caller{"assistant"}, [&](Reply) { replied = true; });
  EXPECT_FALSE(replied);  // handed to the pool, not run inside the call
  ASSERT_EQ(host.tasks.size(), 1u);
  host.run_tasks();
  EXPECT_TRUE(replied);
  EXPECT_EQ(seen, "hi@assistant");

  // A task command's arguments are decoded on the pool too, with the same texts.
  Reply r = dispatch(router, host, "insert_text", Json::object());
  EXPECT_EQ(r.error_text(),
            "invalid args `text` for command `insert_text`: command insert_text missing required key text");

  r = dispatch(router, host, "secret_get", {{"key", "calendar-google-1"}});
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.error_text().find("not available yet"), std::string::npos);
  EXPECT_FALSE(router.bind("no_such_command", [](const lib::Args&, const lib::Caller&) { return Reply::null(); }));
}

}  // namespace
