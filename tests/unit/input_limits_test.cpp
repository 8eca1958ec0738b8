// Bounds on outside input: how deep JSON may nest, and the sizes and places pages may ask of a window.
#include <gtest/gtest.h>

#include "shell/json_input.hpp"
#include "shell/window_limits.hpp"

namespace {

using shell::JsonInput;

std::string nested(std::size_t depth, const std::string& inner = "1") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

// An object of `n` members.
std::string members(std::size_t n) {
  std::string s = "{";
  for (std::size_t i = 0; i < n; ++i) s += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
  return s + "}";
}

TEST(JsonInputLimits, DepthWidthNulAndValidity) {
  struct Case {
    std::string text;
    JsonInput result;
  } cases[] = {
      {R"({"a":1})", JsonInput::Ok},
      {nested(256), JsonInput::Ok},
      {nested(257), JsonInput::TooDeep},
      {"{\"a\":" + nested(255) + "}", JsonInput::Ok},  // the object is a level too
      {"{\"a\":" + nested(256) + "}", JsonInput::TooDeep},
      {nested(150000), JsonInput::TooDeep},                                   // refused, not a stack overflow
      {std::string(150000, '['), JsonInput::TooDeep},                         // unclosed as well
      {"[\"" + std::string(1000, '[') + "\"]", JsonInput::Ok},                // brackets inside a string
      {"[\"\\\"" + std::string(300, '{') + "\"]", JsonInput::Ok},             // after an escaped quote
      {"[" + nested(200) + "," + nested(200) + "]", JsonInput::Ok},  // siblings do not add up
      {members(4096), JsonInput::Ok},
      {members(4097), JsonInput::TooWide},
      {"[" + members(3000) + "," + members(3000) + "]", JsonInput::Ok},  // per object
      {"{\"a\":\"" + std::string(5000, ':') + "\"}", JsonInput::Ok},   // colons inside a string
      {"[" + std::string(5000, ':') + "]", JsonInput::Invalid},          // colons in an array are no members
      {std::string("{\"a\":1}\0trailing", 16), JsonInput::HasNul},
      {std::string("[\"a\0b\"]", 7), JsonInput::HasNul},
      {"{\"a\":", JsonInput::Invalid},
      {"", JsonInput::Invalid},
  };
  for (const auto& c : cases) {
    shell::Json out;
    EXPECT_EQ(shell::parse_json_input(c.text, out), c.result) << c.text.substr(0, 60);
    if (c.result != JsonInput::Ok) {
      EXPECT_TRUE(out.is_null());
    }
  }
  shell::Json out;
  ASSERT_EQ(shell::parse_json_input(R"({"a":[1,{"b":"]"}]})", out), JsonInput::Ok);
  EXPECT_EQ(out["a"][1]["b"], "]");
  EXPECT_EQ(shell::arguments_error(JsonInput::TooDeep), "The arguments are nested more than 256 levels deep");
  EXPECT_EQ(shell::arguments_error(JsonInput::HasNul), "The arguments hold a NUL byte");
  EXPECT_EQ(shell::arguments_error(JsonInput::TooWide), "The arguments hold an object with more than 4096 members");
}

TEST(WindowLimits, SizesAndPositionsStayWithinTheMonitors) {
  using shell::Area;
  using shell::Size;
  const std::vector<Area> two = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};  // spans 3200 x 1080
  const std::vector<Area> huge = {{0, 0, 20000, 20000}};
  struct SizeCase {
    Size wanted;
    std::vector<Area> monitors;
    Size got;
  } sizes[] = {
      {{800, 600}, two, {800, 600}},
      {{24000, 24000}, two, {3200, 1080}},
      {{1000000, 1}, two, {3200, 1}},
      {{24000, 24000}, huge, {16384, 16384}},  // never above 16,384 px
      {{24000, 24000}, {}, {16384, 16384}},    // no monitor known
      {{-5, 0}, two, {1, 1}},
  };
  for (const auto& c : sizes) {
    Size got = shell::clamp_window_size(c.wanted, c.monitors);
    EXPECT_EQ(got.width, c.got.width) << c.wanted.width << "x" << c.wanted.height;
    EXPECT_EQ(got.height, c.got.height) << c.wanted.width << "x" << c.wanted.height;
  }
  struct PointCase {
    shell::Point wanted;
    Size size;
    shell::Point got;
  } points[] = {
      {{300, 200}, {100, 100}, {300, 200}},
      {{1000000, -1000000}, {100, 100}, {3100, 0}},
      {{-50, 2000}, {400, 300}, {0, 780}},
      {{500, 500}, {5000, 5000}, {0, 0}},  // larger than the span: its corner
  };
  for (const auto& c : points) {
    shell::Point got = shell::clamp_window_position(c.wanted, c.size, two);
    EXPECT_EQ(got.x, c.got.x) << c.wanted.x << "," << c.wanted.y;
    EXPECT_EQ(got.y, c.got.y) << c.wanted.x << "," << c.wanted.y;
  }
}

}  // namespace
