/*
 * Reads typed fields out of a page's arguments and decodes base64, answering nullopt rather than
 * throwing, so a handler decides for itself how to refuse bad input.
 */
#include "shell/plugins/util.hpp"

namespace shell::plugins {

std::optional<std::string> text_arg(const Json& args, const char* key) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<double> number_arg(const Json& args, const char* key) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(key);
  if (it == args.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

std::string target_label(const PluginCall& call) {
  auto label = text_arg(call.args, "label");
  // An empty label counts as absent and also falls back to the calling window.
  return label && !label->empty() ? *label : call.window;
}

std::optional<std::string> base64_decode(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  // Four characters carry three bytes, so a lone leftover character holds 6 bits, too few for a
  // byte.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() * 3 / 4);
  unsigned acc = 0;
  int bits = 0;
  for (char c : text) {
    int v = value(c);
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      // "TWFu" gives 19 and 22 first: acc is 1238 with 12 bits, and 1238 >> 4 is 77, "M"; 4 bits
      // wait for the next character.
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xff));
    }
  }
  return out;
}

std::string not_available(const PluginCall& call) {
  return call.module + "." + call.command + " is not available in this build";
}

}  // namespace shell::plugins
