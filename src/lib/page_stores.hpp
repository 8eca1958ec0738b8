#pragma once
// The pages' small stores (settings, tasks, flags, ...): one file per key in `<app data>/stores`,
// each written whole through a temporary file, fsync and rename, so a value the program has
// answered for outlives the program however it ends. The pages read them at start from a copy
// the shell hands every page before its scripts run.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "shell/json.hpp"

namespace lib {

// Where the pages find the stores at start: window.__LETTRICK_STORES__, key -> text.
inline constexpr const char* kPageStoresName = "__LETTRICK_STORES__";

// "" when `key` may name a store, else the error text: "lettrick-" and 1 to 64 of a-z, 0-9, "-".
std::string check_store_key(const std::string& key);

class PageStores {
 public:
  // `folder`: where the files live; nullopt when the program has no data folder (nothing is kept).
  explicit PageStores(std::optional<std::filesystem::path> folder);

  // Key -> text of every store found in the folder; files with other names are left alone.
  shell::Json load();
  // Writes (or, for nullopt, removes) one store. "" on success, else the error text. Safe to call
  // from any thread; callers keep their writes in order.
  std::string write(const std::string& key, const std::optional<std::string>& text);
  // The values as last loaded and written.
  shell::Json values() const;

 private:
  std::optional<std::filesystem::path> folder_;
  mutable std::mutex mutex_;
  shell::Json values_ = shell::Json::object();
};

}  // namespace lib
