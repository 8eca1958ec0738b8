/*
 * Keeps small text values as one file per key, with a copy in memory for readers. Loading scans
 * the folder and replaces the copy; a write changes the file first and the copy only after that
 * has succeeded, so a failed write leaves readers with the earlier text. The mutex covers the copy
 * alone, which is why the order of writes to one key rests with the callers.
 */
#include "lib/page_stores.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/files.hpp"

namespace lib {

namespace {

constexpr std::string_view kPrefix = "lettrick-";
constexpr std::size_t kMaxNameChars = 64;
// A store file larger than this is not one of ours: it is left unread.
constexpr std::uintmax_t kMaxFileBytes = 64u << 20;

// Makes the removal of a file (or a rename into the folder) durable.
void sync_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::string check_store_key(const std::string& key) {
  // The prefix has 9 characters, so a key has 10 to 73: "lettrick-" is refused and "lettrick-a"
  // passes. Dots and slashes are refused below, so a key joined to the folder's path cannot lead
  // out of it.
  if (key.size() <= kPrefix.size() || key.size() > kPrefix.size() + kMaxNameChars ||
      key.compare(0, kPrefix.size(), kPrefix) != 0)
    return "Unknown store";
  for (char c : key.substr(kPrefix.size()))
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return "Unknown store";
  return "";
}

PageStores::PageStores(std::optional<std::filesystem::path> folder) : folder_(std::move(folder)) {}

shell::Json PageStores::load() {
  namespace fs = std::filesystem;
  shell::Json found = shell::Json::object();
  std::error_code ec;
  if (folder_) {
    for (const fs::directory_entry& e : fs::directory_iterator(*folder_, ec)) {
      const std::string name = e.path().filename().string();
      std::error_code fe;
      // A failed file_size returns the largest uintmax_t, so a file whose size cannot be read is
      // skipped like one that is too large.
      if (!check_store_key(name).empty() || !e.is_regular_file(fe) || e.file_size(fe) > kMaxFileBytes) continue;
      std::ifstream f(e.path(), std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(f)), {});
      if (f.bad()) continue;
      found[name] = std::move(text);
    }
  }
  std::lock_guard lock(mutex_);
  values_ = found;
  return found;
}

std::string PageStores::write(const std::string& key, const std::optional<std::string>& text) {
  if (auto e = check_store_key(key); !e.empty()) return e;
  if (!folder_) return "There is no data folder to keep it in.";
  if (auto e = platform::create_folders(*folder_, 0700); !e.empty()) return e;
  const std::filesystem::path path = *folder_ / key;
  // Removing a store that has no file counts as success: ENOENT falls through and the copy's entry
  // is erased as well.
  if (text) {
    if (auto e = platform::write_file_replacing(path, *text, 0600); !e.empty()) return e;
  } else if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return std::strerror(errno);
  }
  sync_folder(*folder_);
  std::lock_guard lock(mutex_);
  if (text) values_[key] = *text;
  else values_.erase(key);
  return "";
}

shell::Json PageStores::values() const {
  std::lock_guard lock(mutex_);
  return values_;
}

}  // namespace lib
