#pragma once
#include <functional>
#include <string>
#include <utility>

#include "shell/json.hpp"

namespace shell {

// The answer to one page call: a JSON value, raw bytes, or an error text
// (the page's promise is rejected with that text).
struct Reply {
  enum class Kind { Json, Bytes, Error };
  Kind kind = Kind::Json;
  Json value;        // Kind::Json
  std::string data;  // Kind::Bytes: the bytes; Kind::Error: the error text; a prepared Kind::Json: its text
  bool prepared = false;  // Kind::Json given as JSON text, sent as it is

  static Reply json(Json v) { return Reply{Kind::Json, std::move(v), {}}; }
  static Reply null() { return Reply{Kind::Json, nullptr, {}}; }
  static Reply bytes(std::string b) { return Reply{Kind::Bytes, nullptr, std::move(b)}; }
  static Reply error(std::string text) { return Reply{Kind::Error, nullptr, std::move(text)}; }
  // JSON already written (a large reply put together from prepared pieces).
  static Reply json_text(std::string text) { return Reply{Kind::Json, nullptr, std::move(text), true}; }

  bool ok() const { return kind != Kind::Error; }
  const std::string& error_text() const { return data; }
};

// Sends a reply to the page that asked. Call it once, from any thread.
using Respond = std::function<void(Reply)>;

}  // namespace shell
