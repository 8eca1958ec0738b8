#include "audio/recordings.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include "audio/pieces.hpp"
#include "local_cli/local_cli.hpp"

namespace fs = std::filesystem;

namespace audio {

std::uint64_t now_millis() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::variant<fs::path, std::string> recordings_dir(platform::Folders* folders) {
  auto base = folders ? folders->app_data() : std::nullopt;
  if (!base) return std::string(platform::kNoHomeFolder);
  fs::path dir = *base / "recordings";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return ec.message();
  return dir;
}

std::variant<RecordingFolder, std::string> new_recording_folder(const fs::path& recordings) {
  static std::mutex mutex;
  static std::uint64_t last = 0;
  std::lock_guard g(mutex);
  std::uint64_t ms = std::max(now_millis(), last + 1);
  for (;; ++ms) {
    std::string id = "rec-" + std::to_string(ms);
    fs::path path = recordings / id;
    std::error_code ec;
    bool made = fs::create_directory(path, ec);
    if (ec) return ec.message();
    if (made) {
      last = ms;
      return RecordingFolder{id, path};
    }
  }
}

namespace {

struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

std::string system_error(int e) { return std::strerror(e); }

// Whether `inner` is `outer` or lies under it, compared name by name.
bool contained(const fs::path& outer, const fs::path& inner) {
  auto o = outer.begin(), i = inner.begin();
  for (; o != outer.end(); ++o, ++i)
    if (i == inner.end() || *o != *i) return false;
  return true;
}

}  // namespace

shell::Reply read_chunk(platform::Folders* folders, const std::string& path) {
  auto dir = recordings_dir(folders);
  if (auto* e = std::get_if<std::string>(&dir)) return shell::Reply::error(*e);
  std::error_code ec;
  fs::path root = fs::canonical(std::get<fs::path>(dir), ec);
  if (ec) return shell::Reply::error(ec.message());
  if (path.empty() || path.find('\0') != std::string::npos) return shell::Reply::error("Recording not found");
  fs::path wanted = fs::canonical(path, ec);
  if (ec) return shell::Reply::error("Recording not found");
  if (!contained(root, wanted)) return shell::Reply::error("Not a Lettrick recording");

  // Walk down from the folder without following any link, so nothing swapped in meanwhile leads out.
  Fd at(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (at.fd < 0) return shell::Reply::error(system_error(errno));
  fs::path rest = wanted.lexically_relative(root);
  int current = at.fd;
  std::vector<std::unique_ptr<Fd>> opened;
  for (auto it = rest.begin(); it != rest.end(); ++it) {
    if (*it == ".") continue;
    bool last = std::next(it) == rest.end();
    int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (last ? O_NONBLOCK : O_DIRECTORY);
    int fd = ::openat(current, it->c_str(), flags);
    if (fd < 0) return shell::Reply::error(errno == ELOOP ? "Not a Lettrick recording" : system_error(errno));
    opened.push_back(std::make_unique<Fd>(fd));
    current = fd;
  }
  struct stat st;
  if (::fstat(current, &st) < 0) return shell::Reply::error(system_error(errno));
  if (S_ISDIR(st.st_mode)) return shell::Reply::error(system_error(EISDIR));
  if (!S_ISREG(st.st_mode)) return shell::Reply::error("Not a Lettrick recording");

  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char block[64 * 1024];
  for (;;) {
    ssize_t n = ::read(current, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return shell::Reply::error(system_error(errno));
    if (n == 0) break;
    bytes.append(block, static_cast<std::size_t>(n));
  }
  return shell::Reply::bytes(std::move(bytes));
}

shell::Reply delete_recording(platform::Folders* folders, const std::string& id) {
  if (id.rfind("rec-", 0) != 0 || id.find_first_of("/\\.") != std::string::npos || id.find('\0') != std::string::npos)
    return shell::Reply::error("Not a Lettrick recording");
  auto dir = recordings_dir(folders);
  if (auto* e = std::get_if<std::string>(&dir)) return shell::Reply::error(*e);
  fs::path target = std::get<fs::path>(dir) / id;
  std::error_code ec;
  (void)fs::status(target, ec);  // links followed: a link to nothing counts as absent
  if (ec) return shell::Reply::null();
  fs::remove_all(target, ec);  // a link met on the way is removed, never followed
  if (ec) return shell::Reply::error(ec.message());
  return shell::Reply::null();
}

shell::Json detect_local_whisper(platform::Folders* folders, platform::Processes& processes) {
  auto runtime = local_cli::find_on_path(processes, "whisper-cli");
  if (!runtime) runtime = local_cli::find_on_path(processes, "whisper.cpp");
  auto data = folders ? folders->app_data() : std::nullopt;
  fs::path models = (data ? *data : fs::path(".")) / "models";
  std::optional<std::string> model;
  for (const char* name : {"ggml-base.bin", "ggml-small.bin", "ggml-tiny.bin"}) {
    std::error_code ec;
    if (fs::is_regular_file(models / name, ec)) {
      model = path_text(models / name);
      break;
    }
  }
  return {{"runtimePath", runtime ? shell::Json(*runtime) : shell::Json(nullptr)},
          {"modelPath", model ? shell::Json(*model) : shell::Json(nullptr)},
          {"ready", runtime.has_value() && model.has_value()},
          {"installHint", "Install whisper.cpp and place a Whisper model in Lettrick\u2019s local models folder."}};
}

}  // namespace audio
