#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/processes.hpp"

namespace platform::linux_os {

class LinuxProcesses final : public Processes {
 public:
  RunResult run(const RunRequest& request) override;
  void end_all() override;
  std::optional<std::string> find_on_path(std::string_view name) override;
};

// The lookup of find_on_path over an explicit PATH value.
std::optional<std::string> find_in_path_list(std::string_view path_list, std::string_view name);

// Starts `program` with `args` in its own process group, signals at their defaults, stdin from
// /dev/null, in `cwd` when not empty. With `capture` its stdout and stderr are pipes whose read
// ends (close-on-exec) are returned in out_fd and err_fd; without, stdout goes to /dev/null and
// stderr is ours, or goes there too with `discard_err`. pid is -1 on failure, with error holding the system's text.
struct Spawned {
  pid_t pid = -1;
  int out_fd = -1;
  int err_fd = -1;
  std::string error;
};
Spawned spawn(const std::string& program, const std::vector<std::string>& args, const std::string& cwd, bool capture,
              bool discard_err = false);

}  // namespace platform::linux_os
