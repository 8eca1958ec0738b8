#include "lib/router.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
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

TEST(Router, TableHasTheThirtyNineCommandsAndTheFourTasks) {
  const auto& table = lib::command_table();
  EXPECT_EQ(table.size(), 39u);
  std::set<std::string> names, tasks, ordered;
  for (const auto& c : table) {
    names.insert(c.name);
    if (c.runs == lib::RunsOn::Task) tasks.insert(c.name);
    if (c.runs == lib::RunsOn::Ordered) ordered.insert(c.name);
  }
  EXPECT_EQ(names.size(), 39u);
  // The local AI tools' commands and the clipboard paste also run on the pool, so the windows
  // (and our clipboard) keep working meanwhile; so does open_ics, which waits for the opener's answer.
  EXPECT_EQ(tasks, (std::set<std::string>{"insert_text", "start_recording", "mac_calendar_request", "oauth_token",
                                          "detect_local_clis", "run_local_cli", "clipboard_paste", "open_ics"}));
  // So do the secrets, one at a time: a keyring waiting for a prompt never blocks the windows.
  EXPECT_EQ(ordered, (std::set<std::string>{"secret_set", "secret_get", "secret_delete"}));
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
