#pragma once
// Reading JSON that comes from outside (page calls, network replies) with a bound on nesting:
// copying and writing JSON recurse once per level, so a deep enough value would overflow the stack.
#include <cstddef>
#include <string>
#include <string_view>

#include "shell/json.hpp"

namespace shell {

inline constexpr std::size_t kMaxJsonDepth = 256;
// Members of one object at most: an object keeps its members in order and finds a key by
// searching them, so reading one with n members costs n * n / 2 comparisons.
inline constexpr std::size_t kMaxJsonMembers = 4096;

enum class JsonInput { Ok, Invalid, TooDeep, TooWide, HasNul };

// Whether the arrays and objects of `text` nest deeper than kMaxJsonDepth, or one object has
// more than kMaxJsonMembers members (TooDeep, TooWide), stopping at the first excess; Ok
// otherwise. Brackets and colons inside strings do not count.
inline JsonInput json_shape(std::string_view text) {
  bool is_object[kMaxJsonDepth + 1] = {};
  std::size_t members[kMaxJsonDepth + 1] = {};
  std::size_t depth = 0;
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
      if (++depth > kMaxJsonDepth) return JsonInput::TooDeep;
      is_object[depth] = c == '{';
      members[depth] = 0;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    } else if (c == ':' && depth > 0 && is_object[depth] && ++members[depth] > kMaxJsonMembers) {
      return JsonInput::TooWide;
    }
  }
  return JsonInput::Ok;
}

// Parses one JSON text into `out`: refused when it is not JSON, exceeds json_shape's bounds,
// or holds a NUL byte anywhere (the parser would stop there and take the rest as unread).
template <class J = Json>
JsonInput parse_json_input(std::string_view text, J& out) {
  out = J();
  if (text.find('\0') != std::string_view::npos) return JsonInput::HasNul;
  if (JsonInput shape = json_shape(text); shape != JsonInput::Ok) return shape;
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
    case JsonInput::TooWide:
      return "The arguments hold an object with more than " + std::to_string(kMaxJsonMembers) + " members";
    case JsonInput::HasNul: return "The arguments hold a NUL byte";
  }
  return "";
}

}  // namespace shell
