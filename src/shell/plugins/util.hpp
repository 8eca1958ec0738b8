#pragma once
// Small helpers shared by the plug-in modules: argument reading and base64.
#include <optional>
#include <string>
#include <string_view>

#include "shell/json.hpp"
#include "shell/plugin.hpp"

namespace shell::plugins {

// The text field `key` of an argument object, or nullopt when absent, null or not text.
std::optional<std::string> text_arg(const Json& args, const char* key);
// The number field `key`, or nullopt when absent, null or not a number.
std::optional<double> number_arg(const Json& args, const char* key);

// The window a window command acts on: the "label" argument, else the calling window.
std::string target_label(const PluginCall& call);

// Strict base64 (standard alphabet, padding optional, no other characters): the bytes, or
// nullopt for malformed input.
std::optional<std::string> base64_decode(std::string_view text);

// "<module>.<command> is not available in this build".
std::string not_available(const PluginCall& call);

}  // namespace shell::plugins
