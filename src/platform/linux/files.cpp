/*
 * Replaces files whole, makes folders and moves files out of the way, reporting system errors as
 * text or nullopt. A write resolves links first, so that the final rename lands on the target and
 * not on the link. It then fills a temporary file in the target's folder, sets its permissions,
 * syncs it and renames it over the old one, which stays untouched until then.
 */
#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdio.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace platform {

namespace {

// An unnamed file in `dir` (it cannot outlive the process), or -1 where the file system has none.
int open_unnamed(const std::filesystem::path& dir) {
  return ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
}

// A new hidden file next to `path`, named with a random suffix; -1 with errno set on failure.
int open_named(const std::filesystem::path& path, std::filesystem::path& temp) {
  std::random_device rd;
  std::mt19937_64 rng((static_cast<std::uint64_t>(rd()) << 32) ^ rd());
  for (int attempt = 0; attempt < 16; ++attempt) {
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(rng()));
    temp = path.parent_path() / ("." + path.filename().string() + "." + suffix + ".tmp");
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

std::filesystem::path resolve_links(const std::filesystem::path& requested) {
  namespace fs = std::filesystem;
  fs::path path = requested;
  std::error_code ec;
  for (int hop = 0; hop < 40 && fs::is_symlink(path, ec); ++hop) {
    fs::path target = fs::read_symlink(path, ec);
    if (ec) break;
    // A relative target counts from the link's own folder: /a/link naming ../b/f gives /a/../b/f,
    // normalised to /b/f at the end.
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return path.lexically_normal();
}

std::string write_file_replacing(const std::filesystem::path& requested, std::string_view contents,
                                 std::optional<unsigned> mode) {
  namespace fs = std::filesystem;
  fs::path path = resolve_links(requested);
  struct stat old{};
  const bool existed = ::stat(path.c_str(), &old) == 0;
  if (existed && S_ISDIR(old.st_mode)) return std::strerror(EISDIR);

  fs::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  fs::path temp;
  int fd = open_unnamed(dir);
  const bool unnamed = fd >= 0;
  if (!unnamed) {
    // These codes are taken to mean that unnamed files are not supported here; other errors, such
    // as a missing folder, end the write.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return std::strerror(errno);
    fd = open_named(path, temp);
    if (fd < 0) return std::strerror(errno);
  }

  // The code comes in by value because close and unlink may change errno. An empty temp means
  // there is no name to remove.
  auto fail = [&](int code) {
    if (fd >= 0) ::close(fd);
    if (!temp.empty()) ::unlink(temp.c_str());
    return std::string(std::strerror(code));
  };
  // fchmod ignores the umask, so a given mode is applied as it stands; 07777 drops the file type
  // from st_mode.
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
  // Synced before the rename, so that after a crash the final name does not lead to half-stored
  // data.
  if (::fsync(fd) != 0) return fail(errno);
  if (unnamed) {
    // The written file gets a name only now, then takes the place of the old one.
    std::string proc = "/proc/self/fd/" + std::to_string(fd);
    int rc = -1;
    for (int attempt = 0; attempt < 16 && rc != 0; ++attempt) {
      std::random_device rd;
      char suffix[17];
      std::snprintf(suffix, sizeof suffix, "%08x%08x", rd(), rd());
      temp = dir / ("." + path.filename().string() + "." + suffix + ".tmp");
      // The /proc entry is a link to the open file, so it must be followed. linkat refuses a name
      // that exists, hence the separate rename.
      rc = ::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW);
      if (rc != 0 && errno != EEXIST) {
        // No name was made, so fail must not unlink one that may belong to another file.
        temp.clear();
        return fail(errno);
      }
    }
    if (rc != 0) {
      temp.clear();
      return fail(EEXIST);
    }
  }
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
  // EEXIST is accepted because another process may have just made the folder; the check below
  // rejects a plain file of that name.
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) return std::strerror(errno);
  return fs::is_directory(path, ec) ? "" : std::strerror(ENOTDIR);
}

std::optional<std::filesystem::path> move_aside(const std::filesystem::path& path, const std::string& suffix) {
  for (int n = 1; n < 1000; ++n) {
    std::filesystem::path aside = path.string() + suffix + (n == 1 ? "" : "-" + std::to_string(n));
    // The test for a free name and the move are one step, so nothing can take the name in between.
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace platform
