#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdio.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace platform {

std::string write_file_replacing(const std::filesystem::path& requested, std::string_view contents,
                                 std::optional<unsigned> mode) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path path = requested;
  if (fs::is_symlink(path, ec)) {
    fs::path target = fs::weakly_canonical(path, ec);
    if (ec) return ec.message();
    path = target;
  }
  struct stat old{};
  const bool existed = ::stat(path.c_str(), &old) == 0;
  if (existed && S_ISDIR(old.st_mode)) return std::strerror(EISDIR);

  fs::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  std::random_device rd;
  std::mt19937_64 rng((static_cast<std::uint64_t>(rd()) << 32) ^ rd());
  int fd = -1;
  fs::path temp;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(rng()));
    temp = dir / ("." + path.filename().string() + "." + suffix + ".tmp");
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return std::strerror(errno);
  }
  if (fd < 0) return std::strerror(EEXIST);

  auto fail = [&](int code) {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return std::string(std::strerror(code));
  };
  if (mode)
    ::fchmod(fd, static_cast<mode_t>(*mode));
  else if (existed)
    ::fchmod(fd, old.st_mode & 07777);
  const char* p = contents.data();
  std::size_t left = contents.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return fail(errno);
  int rc = ::close(fd);
  fd = -1;
  if (rc != 0) return fail(errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(errno);
  return "";
}

std::string create_folders(const std::filesystem::path& path, unsigned mode) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::is_directory(path, ec)) return "";
  fs::path parent = path.parent_path();
  if (!parent.empty() && parent != path)
    if (auto e = create_folders(parent, mode); !e.empty()) return e;
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) return std::strerror(errno);
  return fs::is_directory(path, ec) ? "" : std::strerror(ENOTDIR);
}

std::optional<std::filesystem::path> move_aside(const std::filesystem::path& path, const std::string& suffix) {
  for (int n = 1; n < 1000; ++n) {
    std::filesystem::path aside = path.string() + suffix + (n == 1 ? "" : "-" + std::to_string(n));
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace platform
