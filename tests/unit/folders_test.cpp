// The XDG known folders, read from a controlled environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/linux/services.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

// Sets environment variables for one test and puts the earlier values back.
struct Env {
  // Names with their earlier values, in the order they were set; nullopt marks a variable that did
  // not exist.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  void set(const std::string& k, const std::optional<std::string>& v) {
    const char* old = std::getenv(k.c_str());
    // The old value is copied before the change, because setenv may invalidate the pointer getenv
    // returned.
    saved.emplace_back(k, old ? std::optional<std::string>(old) : std::nullopt);
    if (v) ::setenv(k.c_str(), v->c_str(), 1);
    else ::unsetenv(k.c_str());
  }
  ~Env() {
    // Restored backwards, so that a name set several times ends on its oldest value. XDG_DATA_HOME
    // is set three times below, and its first saved entry has to be written last.
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
      if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else ::unsetenv(it->first.c_str());
    }
  }
};

TEST(XdgFolders, DataHomeAbsoluteElseUnderHome) {
  // Built before the variables are set: the expected answers change with each set, so the
  // environment has to be read on each call.
  platform::linux_os::XdgFolders folders("com.lettrick.desktop");
  Env env;
  env.set("HOME", "/home/ana");
  env.set("XDG_DATA_HOME", "/data");
  EXPECT_EQ(folders.app_data(), fs::path("/data/com.lettrick.desktop"));
  EXPECT_EQ(folders.local_data(), folders.app_data());
  env.set("XDG_DATA_HOME", "relative/data");  // not absolute: ignored
  EXPECT_EQ(folders.app_data(), fs::path("/home/ana/.local/share/com.lettrick.desktop"));
  env.set("XDG_DATA_HOME", std::nullopt);
  EXPECT_EQ(folders.app_data(), fs::path("/home/ana/.local/share/com.lettrick.desktop"));
}

TEST(XdgFolders, DownloadsFromUserDirsElseHomeDownloads) {
  fake::TempDir dir;
  const fs::path& home = dir.path;
  platform::linux_os::XdgFolders folders("com.lettrick.desktop");
  Env env;
  env.set("HOME", home.string());
  env.set("XDG_CONFIG_HOME", (home / "cfg").string());
  // No user-dirs.dirs exists yet, so the fallback under HOME applies.
  EXPECT_EQ(folders.downloads(), home / "Downloads");
  fs::create_directories(home / "cfg");
  std::ofstream(home / "cfg" / "user-dirs.dirs") << "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                                   "XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n";
  EXPECT_EQ(folders.downloads(), home / "Téléchargements");
  // Opening the stream truncates the file, so only this line remains. The temporary stream is
  // closed at the end of the statement, before downloads() reads it.
  std::ofstream(home / "cfg" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"/srv/dl\"\n";
  EXPECT_EQ(folders.downloads(), fs::path("/srv/dl"));
}

}  // namespace
