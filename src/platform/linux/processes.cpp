/*
 * Runs a program to its end within limits on time and output, and finds programs in PATH. spawn
 * starts the child as leader of its own process group; run then loops, checking for exit, limits
 * and cancellation, sleeping in poll and draining both pipes, until the child is reaped and its
 * streams are closed or given up. The groups being waited for sit in one set shared by the whole
 * process, through which end_all can kill them from another thread.
 */
#include "platform/linux/processes.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <set>
#include <system_error>

extern char** environ;

namespace platform::linux_os {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// After the program itself has ended, how long its output streams may stay open (held by a
// child it left behind) before reading stops.
constexpr auto kDrainAfterExit = 2s;
// Longest sleep between checks of a running program.
constexpr auto kCheckInterval = 50ms;

// -1 marks a closed descriptor throughout, so a second call does nothing and run can see when a
// stream has ended.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

std::string sys_error(int code) { return std::strerror(code); }

// Reads what is available on `fd` into `into`, keeping at most `room` more bytes (the rest of
// a read is dropped and `over` set); closes it at the end of the stream or on error.
void drain(int& fd, std::string& into, std::size_t& room, bool& over) {
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      // With room 10 and 25 bytes read, 10 are kept, room becomes 0 and over is set. Output that
      // exactly fills the room is not over; one more byte is.
      std::size_t got = static_cast<std::size_t>(n), kept = std::min(got, room);
      into.append(buf, kept);
      room -= kept;
      if (kept < got) {
        over = true;
        return;
      }
      // A short read means the pipe is empty for now, so control returns to run and its checks.
      if (got < sizeof buf) return;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    close_fd(fd);
    return;
  }
}

// The negative pid reaches the whole group, which spawn numbered with the child's pid. SIGKILL
// cannot be caught, so the blocking wait that follows collects the child and leaves no zombie.
void kill_group_and_reap(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  int st;
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
}

// The process groups of the programs that run() is waiting for, so they can be ended at exit.
std::mutex running_mutex;
std::set<pid_t> running_groups;

// Keeps a group registered until run returns, whichever return it takes.
struct Running {
  pid_t group;
  explicit Running(pid_t g) : group(g) {
    std::lock_guard lock(running_mutex);
    running_groups.insert(group);
  }
  ~Running() {
    std::lock_guard lock(running_mutex);
    running_groups.erase(group);
  }
};

struct TempFolder {
  std::string path;
  TempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && base[0] == '/' ? base : "/tmp") + "/lettrick-run-XXXXXX";
    if (::mkdtemp(tmpl.data())) path = tmpl;
  }
  ~TempFolder() {
    if (path.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

Spawned spawn(const std::string& program, const std::vector<std::string>& args, const std::string& cwd, bool capture,
              bool discard_err) {
  Spawned s;
  int out[2] = {-1, -1}, err[2] = {-1, -1};
  // Close-on-exec from the start keeps a program spawned by another thread from inheriting a write
  // end and holding the stream open.
  if (capture && (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)) {
    s.error = sys_error(errno);
    for (int* fd : {&out[0], &out[1], &err[0], &err[1]}) close_fd(*fd);
    return s;
  }

  // The child performs these in the order added, so closing descriptors from 3 up must come after
  // the pipes are copied to 1 and 2.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (capture) {
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (discard_err) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  // Nothing of ours beyond the three streams reaches the program, whatever its close-on-exec flag.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Blocked and ignored signals would otherwise carry over into the program.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // Our copies of the write ends must go, or reading would not see the end of the stream after the
  // child exits.
  close_fd(out[1]);
  close_fd(err[1]);
  if (rc != 0) {
    s.error = sys_error(rc);
    close_fd(out[0]);
    close_fd(err[0]);
    return s;
  }
  s.pid = pid;
  s.out_fd = out[0];
  s.err_fd = err[0];
  return s;
}

RunResult LinuxProcesses::run(const RunRequest& req) {
  RunResult r;
  std::optional<TempFolder> folder;
  if (req.empty_working_folder) {
    folder.emplace();
    if (folder->path.empty()) {
      r.status = RunResult::Status::StartFailed;
      r.error = "Could not make a working folder: " + sys_error(errno);
      return r;
    }
  }

  const auto start = Clock::now();
  Spawned child = spawn(req.program, req.args, folder ? folder->path : std::string(), !req.discard_output,
                        req.discard_output);
  if (child.pid < 0) {
    r.status = RunResult::Status::StartFailed;
    r.error = child.error;
    return r;
  }
  if (child.out_fd >= 0) ::fcntl(child.out_fd, F_SETFL, O_NONBLOCK);
  if (child.err_fd >= 0) ::fcntl(child.err_fd, F_SETFL, O_NONBLOCK);
  Running running(child.pid);
  // Both streams draw on this one allowance; a max_output of 0 means no limit.
  std::size_t room = req.max_output ? req.max_output : std::numeric_limits<std::size_t>::max();
  bool over = false;

  bool exited = false;
  int wait_status = 0;
  Clock::time_point exit_time{};
  auto finish_killed = [&](RunResult::Status status) {
    kill_group_and_reap(child.pid);
    close_fd(child.out_fd);
    close_fd(child.err_fd);
    r.status = status;
    return r;
  };

  for (;;) {
    if (!exited) {
      pid_t w = ::waitpid(child.pid, &wait_status, WNOHANG);
      if (w == child.pid) {
        exited = true;
        exit_time = Clock::now();
      } else if (w < 0 && errno != EINTR) {
        int e = errno;
        finish_killed(RunResult::Status::Failed);
        r.error = sys_error(e);
        return r;
      }
    }
    // Exit alone is not enough, as output may still sit in the pipes. With discarded output both
    // descriptors are -1 from the start, so exit ends the loop.
    if (exited && child.out_fd < 0 && child.err_fd < 0) break;

    const auto now = Clock::now();
    const bool past_limit = req.timeout && now - start >= *req.timeout;
    if (!exited && past_limit) return finish_killed(RunResult::Status::TimedOut);
    if (!exited && req.cancel && req.cancel->load()) return finish_killed(RunResult::Status::Cancelled);
    // A program that ends at 1 s while its child holds stdout is given up at 3 s, or at the time
    // limit if that comes first, and still reports its own exit status.
    if (exited && (past_limit || now - exit_time >= kDrainAfterExit)) {
      // What the program left behind holds the streams: it ends with the program's run.
      ::kill(-child.pid, SIGKILL);
      break;
    }

    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(kCheckInterval);
    if (req.timeout) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*req.timeout - (now - start));
      // With 12 ms left the sleep is 12, not 50; with less than 1 ms left, truncated to 0, it is
      // 1, so poll does not spin.
      wait = std::max(std::chrono::milliseconds(1), std::min(wait, left));
    }
    pollfd fds[2];
    nfds_t n = 0;
    for (int fd : {child.out_fd, child.err_fd})
      if (fd >= 0) fds[n++] = pollfd{fd, POLLIN, 0};
    // With no stream open this is a plain sleep. An exit does not wake poll by itself, so the
    // interval bounds how late exit and cancellation are noticed.
    int pr = ::poll(n ? fds : nullptr, n, static_cast<int>(wait.count()));
    if (pr < 0 && errno != EINTR) {
      int e = errno;
      finish_killed(RunResult::Status::Failed);
      r.error = sys_error(e);
      return r;
    }
    if (child.out_fd >= 0) drain(child.out_fd, r.out, room, over);
    if (child.err_fd >= 0) drain(child.err_fd, r.err, room, over);
    if (over) return finish_killed(RunResult::Status::TooMuchOutput);
  }
  close_fd(child.out_fd);
  close_fd(child.err_fd);

  if (WIFEXITED(wait_status)) {
    r.status = RunResult::Status::Exited;
    r.exit_code = WEXITSTATUS(wait_status);
  } else {
    r.status = RunResult::Status::Signalled;
  }
  return r;
}

// This just kills: a run still waiting sees its program's end and reaps it.
void LinuxProcesses::end_all() {
  std::lock_guard lock(running_mutex);
  for (pid_t group : running_groups) ::kill(-group, SIGKILL);
}

std::optional<std::string> find_in_path_list(std::string_view path_list, std::string_view name) {
  // A slash would lead out of the listed folder, and an embedded NUL would cut the path short in
  // c_str.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    return std::nullopt;
  std::size_t pos = 0;
  // For "/usr/bin::bin:/opt" and the name x this tries /usr/bin/x, skips the empty and the
  // relative entry, then tries /opt/x.
  while (pos <= path_list.size()) {
    std::size_t end = path_list.find(':', pos);
    if (end == std::string_view::npos) end = path_list.size();
    std::string_view dir = path_list.substr(pos, end - pos);
    pos = end + 1;
    if (dir.empty() || dir[0] != '/') continue;  // the current folder and relative entries
    std::string candidate(dir);
    if (candidate.back() != '/') candidate += '/';
    candidate.append(name);
    struct stat st;
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return std::nullopt;
}

std::optional<std::string> LinuxProcesses::find_on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  return find_in_path_list(path, name);
}

}  // namespace platform::linux_os
