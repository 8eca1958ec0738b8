/*
 * Implements the Linux folder lookups, the machine-id read and the xdg-open launch, and wires the
 * service objects into a Platform. Folder lookups go through home() and xdg_base(), which skip
 * relative paths and give nullopt when nothing absolute is found. Opening a target starts a child
 * process, polls it for a bounded time and turns its exit status into an error text.
 * install_services() ties it together: Platform gets plain pointers, while the caller's vector
 * holds the ownership.
 */
#include "platform/linux/services.hpp"

#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/linux/processes.hpp"

namespace platform::linux_os {
namespace {

std::optional<std::filesystem::path> home() {
  // An unset, empty or relative $HOME falls through to the password database, so every path built
  // on the result is absolute.
  const char* h = std::getenv("HOME");
  if (h && h[0] == '/') return std::filesystem::path(h);
  if (passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
    return std::filesystem::path(pw->pw_dir);
  return std::nullopt;
}

std::optional<std::filesystem::path> xdg_base(const char* var, const char* fallback) {
  const char* v = std::getenv(var);
  // A relative value counts as unset: XDG_DATA_HOME=data gives ~/.local/share. An absolute one is
  // used even when no home folder is known.
  if (v && v[0] == '/') return std::filesystem::path(v);
  auto h = home();
  if (!h) return std::nullopt;
  return *h / fallback;
}

std::string opener_failure(const std::string& target, int exit_code) {
  // xdg-open's documented exit codes.
  switch (exit_code) {
    case 2: return "Could not open " + target + ": it does not exist";
    case 3: return "Could not open " + target + ": no application is set to open it";
    case 4: return "Could not open " + target + ": the application could not open it";
    // Codes without a text of their own, such as 1, reach the user as a number.
    default: return "Could not open " + target + ": xdg-open ended with code " + std::to_string(exit_code);
  }
}

}  // namespace

std::optional<std::filesystem::path> XdgFolders::app_data() {
  auto base = xdg_base("XDG_DATA_HOME", ".local/share");
  if (!base) return std::nullopt;
  return *base / identifier_;
}

std::optional<std::filesystem::path> XdgFolders::local_data() { return app_data(); }

std::optional<std::filesystem::path> XdgFolders::downloads() {
  auto h = home();
  if (!h) return std::nullopt;
  if (auto config = xdg_base("XDG_CONFIG_HOME", ".config")) {
    // Lines such as XDG_DOWNLOAD_DIR="$HOME/Downloads"; the value is absolute or relative to $HOME.
    std::ifstream in(*config / "user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
      const std::string key = "XDG_DOWNLOAD_DIR=\"";
      // The key ends with the opening quote, so the size test demands one more character;
      // otherwise that quote could pass as the closing one and the length below would wrap around.
      if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"') continue;
      // XDG_DOWNLOAD_DIR="$HOME/Dl" has 27 characters and the key 18, so 27 - 18 - 1 = 8 leaves
      // $HOME/Dl without its quotes.
      std::string value = line.substr(key.size(), line.size() - key.size() - 1);
      if (value.rfind("$HOME/", 0) == 0) return *h / value.substr(6);
      if (value == "$HOME") return *h;
      if (!value.empty() && value[0] == '/') return std::filesystem::path(value);
    }
  }
  return *h / "Downloads";
}

std::optional<std::string> MachineIdFile::read() {
  std::ifstream in(path_, std::ios::binary);
  if (!in) return std::nullopt;
  std::string data(4096, '\0');
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  // Cuts the buffer to what arrived, at most 4096 bytes. An empty file gives an empty string, not
  // nullopt.
  data.resize(static_cast<std::size_t>(in.gcount()));
  return data;
}

std::string XdgOpener::open(const std::string& target) {
  LinuxProcesses processes;
  auto opener = processes.find_on_path("xdg-open");
  if (!opener) return "Could not open " + target + ": xdg-open is not installed";
  Spawned child = spawn(*opener, {target}, "", false);
  if (child.pid < 0) return "Could not open " + target + ": " + child.error;
  // xdg-open hands the file over and ends; a failure shows in its exit status. One still running
  // after the wait has started the application in the foreground: that counts as opened, and the
  // child is reaped whenever it ends.
  const auto deadline = std::chrono::steady_clock::now() + wait_;
  for (;;) {
    int st = 0;
    pid_t done = ::waitpid(child.pid, &st, WNOHANG);
    if (done == child.pid) {
      if (WIFEXITED(st) && WEXITSTATUS(st) == 0) return "";
      if (WIFEXITED(st)) return opener_failure(target, WEXITSTATUS(st));
      return "Could not open " + target + ": xdg-open was stopped by a signal";
    }
    // With no child left to wait for, its status cannot be learnt, and the target counts as
    // opened. An interrupted call just polls again.
    if (done < 0 && errno != EINTR) return "";
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The thread captures only the pid, so it may outlive this object; without it the finished child
  // would stay a zombie.
  std::thread([pid = child.pid] {
    int st;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return "";
}

void install_services(Platform& platform, std::vector<std::shared_ptr<void>>& owned, const std::string& identifier) {
  auto secrets = std::make_shared<LibsecretStore>();
  auto folders = std::make_shared<XdgFolders>(identifier);
  auto processes = std::make_shared<LinuxProcesses>();
  auto machine_id = std::make_shared<MachineIdFile>();
  auto opener = std::make_shared<XdgOpener>();
  // These pointers do not own: `owned` must outlive every use of `platform`. The desktop and
  // capture members are left as they were.
  platform.secrets = secrets.get();
  platform.folders = folders.get();
  platform.processes = processes.get();
  platform.machine_id = machine_id.get();
  platform.opener = opener.get();
  owned.insert(owned.end(), {secrets, folders, processes, machine_id, opener});
}

}  // namespace platform::linux_os
