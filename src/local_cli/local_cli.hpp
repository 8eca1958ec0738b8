#pragma once
// Local AI command-line tools: finding them on the PATH, asking their version, running a prompt.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/processes.hpp"

namespace local_cli {

struct Tool {
  const char* id;    // also the program name looked up on the PATH
  const char* name;  // display name
  std::vector<std::string> (*args)(const std::string& prompt);
};

// The known tools, in their fixed order.
const std::vector<Tool>& tools();

struct Limits {
  std::size_t max_prompt_bytes = 200000;
  // The prompt is one command-line argument, which Linux caps at 128 KiB with its final NUL.
  std::size_t max_argument_bytes = 131071;
  // What is kept of a tool's output; past it the tool is stopped.
  std::size_t max_output_bytes = 16 << 20;
  std::chrono::milliseconds run_timeout = std::chrono::seconds(120);
  std::chrono::milliseconds version_timeout = std::chrono::seconds(10);
};

// The limits the program runs tools with: the defaults, except that builds with test hooks take
// the run limit from LETTRICK_TEST_CLI_LIMIT_MS (whole milliseconds, 1 or more) when it is set.
Limits program_limits();

// The location of a program on the PATH, or nullopt.
std::optional<std::string> find_on_path(platform::Processes& processes, std::string_view name);

// One {"id", "name", "command", "path", "version"} object per tool (members in that order), in
// table order.
nlohmann::ordered_json detect_local_clis(platform::Processes& processes, const Limits& limits = {});

// The tool's answer (ok) or the error text.
struct Answer {
  bool ok = false;
  std::string text;
};
Answer run_local_cli(platform::Processes& processes, const std::string& provider, const std::string& prompt,
                     const Limits& limits = {});

}  // namespace local_cli
