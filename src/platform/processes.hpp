#pragma once
// Starting programs with an argument list (never through a shell) and collecting their output.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct RunRequest {
  std::string program;            // a path; a bare name is not looked up
  std::vector<std::string> args;  // after the program's own name
  // Run in a new empty temporary folder, removed afterwards (else the program's own folder).
  bool empty_working_folder = false;
  // Limit on the whole run, the reading of the output included; at the limit the program's
  // process group is killed. nullopt: no limit.
  std::optional<std::chrono::milliseconds> timeout;
  // Set from another thread to end the run as at a time-out.
  const std::atomic<bool>* cancel = nullptr;
  // Most bytes kept of both output streams together; past it the process group is killed.
  // 0: no limit.
  std::size_t max_output = 0;
  // Both output streams go to /dev/null: nothing is read or kept, however much the program writes.
  bool discard_output = false;
};

struct RunResult {
  enum class Status {
    Exited,       // exit_code holds the exit status
    Signalled,    // ended by a signal it was not sent by us
    TimedOut,     // killed at the limit; out and err hold what arrived
    Cancelled,    // killed on request
    TooMuchOutput,  // killed when its output passed max_output; out and err hold what was kept
    StartFailed,  // error holds the system's text
    Failed,       // waiting or reading failed; error holds the system's text
  };
  Status status = Status::Failed;
  int exit_code = -1;
  std::string out, err;
  std::string error;
};

class Processes {
 public:
  virtual ~Processes() = default;

  // Runs the program with stdin from /dev/null and both output streams collected (or discarded).
  virtual RunResult run(const RunRequest& request) = 0;

  // Kills every program that a run() still waits for, with its process group (at exit).
  virtual void end_all() {}

  // The first executable regular file named `name` in an absolute folder of PATH; the current
  // folder and relative entries are never searched. A name holding "/" is not looked up.
  virtual std::optional<std::string> find_on_path(std::string_view name) = 0;
};

}  // namespace platform
