#pragma once
// The user's known folders. Each answer is an absolute path, or nullopt when the environment
// names none (no HOME); the folder need not exist yet.
#include <filesystem>
#include <optional>

namespace platform {

class Folders {
 public:
  virtual ~Folders() = default;

  // The application's data folder: the user's data folder joined with the application identifier.
  virtual std::optional<std::filesystem::path> app_data() = 0;
  // The application's folder for data that stays on this machine (exports); on Linux the same
  // base folder as app_data().
  virtual std::optional<std::filesystem::path> local_data() = 0;
  // The user's download folder.
  virtual std::optional<std::filesystem::path> downloads() = 0;
};

// The sentence for a folder lookup that gave nothing.
inline constexpr const char* kNoHomeFolder = "Your home folder is unknown (HOME is not set)";

}  // namespace platform
