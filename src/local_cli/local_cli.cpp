/*
 * Finds the known command-line tools and runs a prompt through one of them. Both detection and
 * running go through the tools table, where the id doubles as the program name, and both hand a
 * bounded request to platform::Processes. A run passes its checks first, then maps each way the
 * process can end to either an answer or an error text.
 */
#include "local_cli/local_cli.hpp"

#include <cstdlib>

#include "platform/utf8.hpp"

namespace local_cli {
namespace {

namespace utf8 = platform::utf8;

// Invalid bytes are replaced before trimming, so tool output in any encoding yields valid UTF-8
// for the JSON and the answers.
std::string trimmed_text(const std::string& bytes) { return std::string(utf8::trim(utf8::lossy(bytes))); }

// 131071 -> "131,071"
std::string with_thousands(std::size_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three: for 131071 that is at i = 3,
    // with 6 - 3 = 3 left, and i > 0 prevents a leading one.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace

const std::vector<Tool>& tools() {
  // The table is static, so the pointer run_local_cli keeps to an entry stays valid. Each function
  // returns the prompt as one whole element, whatever spaces or quotes it holds.
  static const std::vector<Tool> table = {
      {"claude", "Claude Code", [](const std::string& p) { return std::vector<std::string>{"-p", p, "--output-format", "text"}; }},
      {"codex", "Codex CLI", [](const std::string& p) { return std::vector<std::string>{"exec", "--skip-git-repo-check", p}; }},
      {"gemini", "Gemini CLI", [](const std::string& p) { return std::vector<std::string>{"-p", p}; }},
      {"opencode", "OpenCode", [](const std::string& p) { return std::vector<std::string>{"run", p}; }},
  };
  return table;
}

Limits program_limits() {
  Limits limits;
#ifdef LETTRICK_TEST_HOOKS
  if (const char* env = std::getenv("LETTRICK_TEST_CLI_LIMIT_MS")) {
    char* end = nullptr;
    const long long ms = std::strtoll(env, &end, 10);
    // The whole value must be a number: "1500" gives 1500 ms, while "1500ms", "0" and an empty
    // value leave the default.
    if (end != env && *end == '\0' && ms >= 1) limits.run_timeout = std::chrono::milliseconds(ms);
  }
#endif
  return limits;
}

std::optional<std::string> find_on_path(platform::Processes& processes, std::string_view name) {
  return processes.find_on_path(name);
}

nlohmann::ordered_json detect_local_clis(platform::Processes& processes, const Limits& limits) {
  auto list = nlohmann::ordered_json::array();
  for (const Tool& tool : tools()) {
    nlohmann::ordered_json row = nlohmann::ordered_json::object();
    row["id"] = tool.id;
    row["name"] = tool.name;
    row["command"] = tool.id;
    // Null stands until a value is found, so each row has all five members even for a tool that is
    // not installed.
    row["path"] = nullptr;
    row["version"] = nullptr;
    if (auto path = find_on_path(processes, tool.id)) {
      row["path"] = *path;
      platform::RunRequest req{*path, {"--version"}, true, limits.version_timeout};
      req.max_output = 1 << 20;
      platform::RunResult r = processes.run(req);
      // The exit code is not looked at: whatever text the tool printed counts as its version. A
      // timeout or failed start leaves it null but keeps the path.
      if (r.status == platform::RunResult::Status::Exited || r.status == platform::RunResult::Status::Signalled) {
        std::string version = trimmed_text(r.out);
        if (!version.empty()) row["version"] = version;
      }
    }
    list.push_back(std::move(row));
  }
  return list;
}

Answer run_local_cli(platform::Processes& processes, const std::string& provider, const std::string& prompt,
                     const Limits& limits) {
  // Only the test is trimmed; the prompt itself is sent unchanged. Since blank prompts end here,
  // front() below has a character to read.
  if (utf8::trim(prompt).empty()) return {false, "There is no text to send to the local CLI"};
  if (prompt.size() > limits.max_prompt_bytes) return {false, "The prompt is too long for local CLI mode"};
  // The tools would read it as one of their options.
  if (prompt.front() == '-') return {false, "A prompt for a local CLI cannot begin with \"-\""};
  const Tool* tool = nullptr;
  for (const Tool& t : tools())
    if (provider == t.id) tool = &t;
  if (!tool) return {false, "Unsupported local CLI"};
  auto path = find_on_path(processes, tool->id);
  if (!path) return {false, provider + " is not installed or is not on PATH"};

  // An argument ends at a NUL byte: refuse rather than send a cut prompt.
  if (prompt.find('\0') != std::string::npos) return {false, "Could not start " + provider + ": the prompt holds a NUL character"};

  // Sizes are bytes, not characters. With the default limits a prompt of 150000 bytes passes the
  // 200000 check above and is refused here, before a process is started.
  if (prompt.size() > limits.max_argument_bytes)
    return {false, "The prompt is too long for " + provider + ": a command-line argument holds at most " +
                       with_thousands(limits.max_argument_bytes) + " bytes"};

  platform::RunRequest req{*path, tool->args(prompt), true, limits.run_timeout};
  req.max_output = limits.max_output_bytes;
  platform::RunResult r = processes.run(req);
  using S = platform::RunResult::Status;
  switch (r.status) {
    case S::StartFailed:
      return {false, "Could not start " + provider + ": " + r.error};
    case S::TimedOut:
    case S::Cancelled:
      return {false, "The local CLI took longer than 2 minutes"};
    case S::Failed:
      return {false, r.error};
    case S::TooMuchOutput:
      return {false, "The local CLI's answer is too long (more than " +
                         std::to_string(limits.max_output_bytes >> 20) + " MB); it was stopped"};
    case S::Exited:
    case S::Signalled:
      break;
  }
  // A tool ended by a signal reaches this point too and counts as an error. Its own stderr text is
  // preferred over the general message.
  if (r.status != S::Exited || r.exit_code != 0) {
    std::string err = trimmed_text(r.err);
    return {false, err.empty() ? "The local CLI returned an error" : err};
  }
  std::string out = trimmed_text(r.out);
  // An empty result is an error even with exit code 0, so a caller that sees ok has text.
  if (out.empty()) return {false, "The local CLI returned no text"};
  return {true, out};
}

}  // namespace local_cli
