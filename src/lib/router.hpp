#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/host.hpp"
#include "shell/json.hpp"
#include "shell/reply.hpp"
#include "shell/serial_queue.hpp"

namespace lib {

using shell::Json;
using shell::Reply;

enum class ArgType { String, Boolean, U32, U64, Number, Value, StringMap };

struct ArgSpec {
  const char* name;
  ArgType type;
};

// Inline: on the main thread inside the call. Task: on the host's pool. Ordered: on the pool, one
// at a time in the order called (a set followed by a get never swap).
enum class RunsOn { Inline, Task, Ordered };

struct CommandSpec {
  const char* name;
  std::vector<ArgSpec> args;
  RunsOn runs;
};

// The fixed table of the program's commands, in order.
const std::vector<CommandSpec>& command_table();
const CommandSpec* find_command(std::string_view name);

// Arguments after decoding: every member named by the command's table entry is present and of
// its type, so the getters cannot fail for those names.
class Args {
 public:
  explicit Args(Json object) : j_(std::move(object)) {}
  std::string str(const char* key) const { return j_.at(key).get<std::string>(); }
  bool boolean(const char* key) const { return j_.at(key).get<bool>(); }
  std::uint32_t u32(const char* key) const { return j_.at(key).get<std::uint32_t>(); }
  std::uint64_t u64(const char* key) const { return j_.at(key).get<std::uint64_t>(); }
  double number(const char* key) const { return j_.at(key).get<double>(); }
  const Json& value(const char* key) const { return j_.at(key); }
  std::map<std::string, std::string> string_map(const char* key) const {
    return j_.at(key).get<std::map<std::string, std::string>>();
  }
  // Members the table does not name (ignored by decoding, readable by handlers that want them).
  const Json& raw() const { return j_; }

 private:
  Json j_;
};

// Checks `args` against the command's table entry; the first failing argument gives the error
// text the page receives.
std::optional<std::string> decode_args(const CommandSpec& spec, const Json& args);

// Who called: the label of the page's window.
struct Caller {
  std::string window;
};

using Handler = std::function<Reply(const Args& args, const Caller& caller)>;

// Matches a call against the command table, decodes its arguments and runs its handler, on the
// main thread for inline commands and as a task of the host's pool for task and ordered commands.
class Router {
 public:
  explicit Router(shell::Host& host);

  // Installs the handler of one command of the table; false for a name outside the table.
  bool bind(std::string_view name, Handler handler);

  // Returns false for a name outside the table (after replying "Command {name} not found").
  bool dispatch(const std::string& name, Json args, const Caller& caller, shell::Respond respond) const;

 private:
  shell::Host& host_;
  std::map<std::string, Handler, std::less<>> handlers_;
  std::unique_ptr<shell::SerialQueue> ordered_;  // the ordered commands, drained by one pool task
};

}  // namespace lib
