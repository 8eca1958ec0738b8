#include "audio/recordings.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

#include "audio/pieces.hpp"
#include "audio/wav.hpp"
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
  repair_piece_header(bytes);
  return shell::Reply::bytes(std::move(bytes));
}

bool repair_piece_header(std::string& bytes) {
  static constexpr unsigned char kHead[] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                            16, 0, 0, 0, 1, 0, 1, 0, 0x80, 0x3e, 0, 0, 0, 0x7d, 0, 0,
                                            2, 0, 16, 0, 'd', 'a', 't', 'a'};
  if (bytes.size() < 44 || bytes.size() - 44 > 0xFFFFFFFFu - 36) return false;
  for (std::size_t i = 0; i < sizeof kHead; ++i)
    if ((i < 4 || i >= 8) && static_cast<unsigned char>(bytes[i]) != kHead[i]) return false;
  auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
  };
  const auto data = static_cast<std::uint32_t>((bytes.size() - 44) & ~std::size_t{1});
  put(4, 36 + data);
  put(40, data);
  return true;
}

namespace {

bool valid_recording_id(const std::string& id) {
  return id.rfind("rec-", 0) == 0 && id.find_first_of("/\\.") == std::string::npos && id.find('\0') == std::string::npos;
}

// The index of a piece's file name ("chunk-" with four or more digits and ".wav").
std::optional<std::uint32_t> piece_index(const std::string& name) {
  if (name.size() < 14 || name.rfind("chunk-", 0) != 0 || !name.ends_with(".wav")) return std::nullopt;
  std::string digits = name.substr(6, name.size() - 10);
  if (digits.size() < 4 || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  std::uint32_t index = static_cast<std::uint32_t>(std::stoul(digits));
  if (piece_name(index) != name) return std::nullopt;  // one spelling per index
  return index;
}

}  // namespace

shell::Reply recording_pieces(platform::Folders* folders, const std::string& id) {
  if (!valid_recording_id(id)) return shell::Reply::error("Not a Lettrick recording");
  auto dir = recordings_dir(folders);
  if (auto* e = std::get_if<std::string>(&dir)) return shell::Reply::error(*e);
  fs::path folder = std::get<fs::path>(dir) / id;
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(folder, ec))) return shell::Reply::json(shell::Json::array());
  std::map<std::uint32_t, shell::Json> found;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    auto index = piece_index(it->path().filename().string());
    if (!index || !it->is_regular_file(ec) || it->is_symlink(ec)) continue;
    std::uintmax_t size = it->file_size(ec);
    if (ec || size < 44) continue;
    const std::uintmax_t samples = (size - 44) / 2;
    if (samples < 8000) continue;  // as the writer: no piece under half a second
    found[*index] = {{"index", *index},
                     {"path", path_text(it->path())},
                     {"seconds", json_float(static_cast<float>(samples) / 16000.0f)}};
  }
  if (ec) return shell::Reply::error(ec.message());
  shell::Json list = shell::Json::array();
  for (auto& [index, piece] : found) list.push_back(std::move(piece));
  return shell::Reply::json(std::move(list));
}

shell::Reply delete_recording(platform::Folders* folders, const std::string& id) {
  if (!valid_recording_id(id)) return shell::Reply::error("Not a Lettrick recording");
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
