/*
 * Checks calls from the pages against a fixed table and runs the handler bound to each name. A
 * call goes from the name lookup to a closure that decodes the arguments, invokes the handler and
 * sends its reply; the table entry decides whether that closure runs at once, as a pool task or
 * through the serial queue. Table entries and bound handlers are held by pointer while work waits,
 * so binding belongs before the first call and the router must outlive its tasks.
 */
#include "lib/router.hpp"

#include <cmath>
#include <limits>
#include <memory>

namespace lib {

namespace {

using T = ArgType;
constexpr RunsOn I = RunsOn::Inline;
constexpr RunsOn K = RunsOn::Task;
constexpr RunsOn O = RunsOn::Ordered;

const char* type_name(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::number_float: return "floating point";
    case Json::value_t::number_integer: return "integer";
    case Json::value_t::number_unsigned: return "integer";
    default: return "value";
  }
}

// The string abc gives `string "abc"`, the number 5 gives "integer `5`", while null, arrays and
// objects give their type name alone, without their contents.
std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::string: return "string " + v.dump();
    case Json::value_t::boolean:
    case Json::value_t::number_float:
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return std::string(type_name(v)) + " `" + v.dump() + "`";
    default: return type_name(v);
  }
}

std::string invalid_type(const Json& v, const char* expected) {
  return "invalid type: " + describe(v) + ", expected " + expected;
}

// An unsigned integer argument: a JSON integer within [0, max]. Fractional numbers are a type
// mismatch, negative or too large ones out of range.
std::optional<std::string> check_unsigned(const Json& v, std::uint64_t max, const char* expected) {
  // The JSON parser stores an integer without a minus sign as unsigned and keeps the signed type
  // for negative ones, so only the upper bound needs a test here. For U32, 4294967296 exceeds the
  // maximum of 4294967295 and is refused.
  if (v.is_number_unsigned()) {
    if (v.get<std::uint64_t>() > max) return "invalid value: integer `" + v.dump() + "`, expected " + expected;
    return std::nullopt;
  }
  // Reached by -1, and also by a Json built in C++ from a signed int, even a positive one: the
  // stored type decides, not the sign.
  if (v.is_number_integer()) return "invalid value: integer `" + v.dump() + "`, expected " + expected;
  // An integer too large for 64 bits is parsed as floating point, so it is reported here as a type
  // mismatch and not as out of range.
  if (v.is_number_float()) return invalid_type(v, expected);
  return invalid_type(v, expected);
}

std::optional<std::string> check(const Json& v, ArgType type) {
  switch (type) {
    case T::String:
      if (!v.is_string()) return invalid_type(v, "a string");
      return std::nullopt;
    case T::Boolean:
      if (!v.is_boolean()) return invalid_type(v, "a boolean");
      return std::nullopt;
    case T::U32: return check_unsigned(v, std::numeric_limits<std::uint32_t>::max(), "u32");
    // No stored unsigned value can exceed this maximum, so for U64 only the type and the sign can
    // fail.
    case T::U64: return check_unsigned(v, std::numeric_limits<std::uint64_t>::max(), "u64");
    case T::Number:
      // Integers pass as well as fractions: 5 and 5.5 are both accepted, and Args::number converts
      // either to double.
      if (!v.is_number()) return invalid_type(v, "f64");
      return std::nullopt;
    // Even null passes, but decode_args still requires the key to be present. A handler that needs
    // a narrower type has to test for it.
    case T::Value: return std::nullopt;
    case T::StringMap:
      if (!v.is_object()) return invalid_type(v, "a map");
      // An empty map passes. The error describes the first member that is not a string, without
      // naming its key.
      for (auto& [k, member] : v.items())
        if (!member.is_string()) return invalid_type(member, "a string");
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

// The static is built once, on the first call, and never changed afterwards, so pointers to its
// entries stay valid until the program ends. find_command hands out such pointers and dispatch
// keeps them in deferred work.
const std::vector<CommandSpec>& command_table() {
  static const std::vector<CommandSpec> table = {
      {"set_shortcut", {{"kind", T::String}, {"accelerator", T::String}}, I},
      {"pause_shortcuts", {{"paused", T::Boolean}}, I},
      {"set_mic_visible", {{"visible", T::Boolean}}, I},
      {"open_window", {{"label", T::String}}, I},
      {"send_to_assistant", {{"text", T::String}}, I},
      {"accessibility_status", {}, I},
      {"request_accessibility", {}, I},
      {"show_alarm", {{"payload", T::Value}}, I},
      {"capture_rect", {{"x", T::U32}, {"y", T::U32}, {"width", T::U32}, {"height", T::U32}}, I},
      {"capture_fullscreen", {}, I},
      {"insert_text", {{"text", T::String}}, K},
      {"system_audio_supported", {}, I},
      {"start_recording", {{"mic", T::Boolean}, {"system", T::Boolean}, {"chunkSeconds", T::U32}}, K},
      {"stop_recording", {}, I},
      {"recording_status", {}, I},
      {"import_audio", {{"path", T::String}, {"chunkSeconds", T::U32}}, I},
      {"read_chunk", {{"path", T::String}}, I},
      {"recording_pieces", {{"id", T::String}}, I},
      {"delete_recording", {{"id", T::String}}, I},
      {"detect_local_whisper", {}, I},
      {"save_text", {{"path", T::String}, {"contents", T::String}}, I},
      {"open_ics", {{"name", T::String}, {"contents", T::String}}, K},
      {"mac_calendar_status", {}, I},
      {"mac_calendar_request", {}, K},
      {"mac_calendar_events", {{"from", T::Number}, {"until", T::Number}}, I},
      {"oauth_listen", {}, I},
      {"oauth_token", {{"url", T::String}, {"form", T::StringMap}}, K},
      {"secret_set", {{"key", T::String}, {"value", T::String}}, O},
      {"secret_get", {{"key", T::String}}, O},
      {"secret_delete", {{"key", T::String}}, O},
      {"device_fingerprint", {}, I},
      {"store_write", {{"key", T::String}, {"value", T::Value}}, O},
      {"clipboard_list", {}, I},
      {"clipboard_set_enabled", {{"enabled", T::Boolean}}, I},
      {"clipboard_pin", {{"id", T::U64}, {"pinned", T::Boolean}}, I},
      {"clipboard_remove", {{"id", T::U64}}, I},
      {"clipboard_clear", {}, I},
      {"clipboard_copy", {{"id", T::U64}}, I},
      {"clipboard_paste", {{"id", T::U64}}, K},
      {"detect_local_clis", {}, K},
      {"run_local_cli", {{"provider", T::String}, {"prompt", T::String}}, K},
  };
  return table;
}

const CommandSpec* find_command(std::string_view name) {
  for (const CommandSpec& c : command_table())
    if (name == c.name) return &c;
  return nullptr;
}

// Arguments are tested in table order and the first failure ends the check. A command without
// arguments accepts whatever it is given, even a value that is not an object.
std::optional<std::string> decode_args(const CommandSpec& spec, const Json& args) {
  for (const ArgSpec& a : spec.args) {
    std::string prefix = std::string("invalid args `") + a.name + "` for command `" + spec.name + "`: ";
    // The object test comes first because the lookups below need an object. A member that is
    // present but null is not missing: it goes on to the type check, so `paused` set to null gives
    // "invalid type: null, expected a boolean" after the prefix.
    if (!args.is_object() || !args.contains(a.name))
      return prefix + "command " + spec.name + " missing required key " + a.name;
    if (auto err = check(args[a.name], a.type)) return prefix + *err;
  }
  return std::nullopt;
}

// The queue receives a way to start its own drain: a function pointer and the queue to pass to it,
// wrapped together as one host task. The host is kept by reference and must outlive the router.
Router::Router(shell::Host& host)
    : host_(host), ordered_(std::make_unique<shell::SerialQueue>([&host](int (*drain)(void*), void* queue) {
        host.spawn_task([drain, queue] { drain(queue); });
      })) {}

bool Router::bind(std::string_view name, Handler handler) {
  const CommandSpec* spec = find_command(name);
  if (!spec) return false;
  // Binding a name a second time replaces its earlier handler.
  handlers_[spec->name] = std::move(handler);
  return true;
}

bool Router::dispatch(const std::string& name, Json args, const Caller& caller, shell::Respond respond) const {
  const CommandSpec* spec = find_command(name);
  if (!spec) {
    respond(Reply::error("Command " + name + " not found"));
    return false;
  }
  // A std::map does not move its nodes when others are added, so this pointer stays good while the
  // work waits. A null pointer marks a table command that has no handler yet.
  auto it = handlers_.find(name);
  const Handler* handler = it == handlers_.end() ? nullptr : &it->second;
  // The arguments are moved, never copied: a copy costs as much as the call's whole body.
  auto run = [spec, handler, caller, respond](Json& args) {
    // Decoding comes before the handler test, so bad arguments are reported even for a command
    // without a handler.
    if (auto err = decode_args(*spec, args)) {
      respond(Reply::error(*err));
      return;
    }
    if (!handler) {
      respond(Reply::error(std::string("This feature is not available yet (") + spec->name + ")."));
      return;
    }
    respond((*handler)(Args(std::move(args)), caller));
  };
  if (spec->runs == RunsOn::Task || spec->runs == RunsOn::Ordered) {
    // The shared pointer keeps the closure copyable, and all its copies refer to one Json, which
    // the run then moves out of. The work may therefore run only once.
    auto owned = std::make_shared<Json>(std::move(args));
    auto work = [run = std::move(run), owned] { run(*owned); };
    if (spec->runs == RunsOn::Task) host_.spawn_task(std::move(work));
    else ordered_->post(std::move(work));
  } else {
    run(args);
  }
  // True says only that the name is in the table. The reply may be an error, and for deferred
  // commands it may not have been sent yet.
  return true;
}

}  // namespace lib
