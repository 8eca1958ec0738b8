#pragma once
// Reading JSON that comes from outside (page calls, network replies) with a bound on nesting:
// copying and writing JSON recurse once per level, so a deep enough value would overflow the stack.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "shell/json.hpp"

namespace shell {

inline constexpr std::size_t kMaxJsonDepth = 256;

enum class JsonInput { Ok, Invalid, TooDeep, HasNul };

// How deep the arrays and objects of `text` nest, counting no further than `limit` + 1.
// Brackets inside strings do not count.
inline std::size_t json_depth(std::string_view text, std::size_t limit = kMaxJsonDepth) {
  std::size_t depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      if (deepest > limit) return deepest;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

// Parses one JSON text into `out`: refused when it is not JSON, nests deeper than kMaxJsonDepth,
// or holds a NUL byte anywhere (the parser would stop there and take the rest as unread).
template <class J = Json>
JsonInput parse_json_input(std::string_view text, J& out) {
  out = J();
  if (text.find('\0') != std::string_view::npos) return JsonInput::HasNul;
  if (json_depth(text) > kMaxJsonDepth) return JsonInput::TooDeep;
  J value = J::parse(text.begin(), text.end(), nullptr, false);
  if (value.is_discarded()) return JsonInput::Invalid;
  out = std::move(value);
  return JsonInput::Ok;
}

// The sentence a page gets for arguments refused by parse_json_input.
inline std::string arguments_error(JsonInput result) {
  switch (result) {
    case JsonInput::Ok: return "";
    case JsonInput::Invalid: return "The arguments must be a JSON object";
    case JsonInput::TooDeep: return "The arguments are nested more than " + std::to_string(kMaxJsonDepth) + " levels deep";
    case JsonInput::HasNul: return "The arguments hold a NUL byte";
  }
  return "";
}

}  // namespace shell
