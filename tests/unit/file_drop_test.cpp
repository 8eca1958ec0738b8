/*
 * Feeds dropped URI lists to the GTK shell's parser and compares the local paths that come out.
 * The files, folder, link and pipe named in the lists are really created, because the parser looks
 * at what each path is on disk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "shell/gtk/file_drop.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using shell::gtk::local_file_paths;

TEST(FileDrop, KeepsOnlyLocalRegularFilesInOrder) {
  fake::TempDir dir;
  const std::string d = dir.path.string();
  std::ofstream(dir.path / "Team call.mp3") << "x";
  std::ofstream(dir.path / "b.wav") << "x";
  std::ofstream(dir.path / "100%.m4a") << "x";
  fs::create_directory(dir.path / "folder");
  // The link is accepted since it leads to a regular file, and it is reported under its own path,
  // not its target's.
  fs::create_symlink(dir.path / "b.wav", dir.path / "link.wav");
  ::mkfifo((dir.path / "pipe.wav").c_str(), 0600);

  const std::string list =
      "# a comment line\r\n"
      "file://" + d + "/Team%20call.mp3\r\n"
      "file://localhost" + d + "/b.wav\r\n"
      "FILE://" + d + "/100%25.m4a\r\n"
      "file://" + d + "/link.wav\r\n"
      "file://" + d + "/folder\r\n"
      "file://" + d + "/pipe.wav\r\n"
      "file://" + d + "/missing.wav\r\n"
      "file://otherhost" + d + "/b.wav\r\n"
      "https://example.org/b.wav\r\n"
      "smb://server/share/b.wav\r\n"
      "file://" + d + "/b.wav%00.txt\r\n"
      "file://" + d + "/bad%zz\r\n"
      "file://" + d + "/b.wav?x=1\r\n"
      "\r\n";
  // Escapes are decoded once, so 100%25.m4a becomes 100%.m4a. The scheme matches in any case, and
  // localhost counts as this machine while otherhost does not.
  EXPECT_EQ(local_file_paths(list), (std::vector<std::string>{
      d + "/Team call.mp3", d + "/b.wav", d + "/100%.m4a", d + "/link.wav"}));
}

TEST(FileDrop, LeavesOutPathsThatAreNotUtf8AndCopesWithoutALastLineBreak) {
  fake::TempDir dir;
  const std::string d = dir.path.string();
  // The byte 0xFF occurs in no valid UTF-8 text.
  std::ofstream(dir.path / "\xff.wav") << "x";
  std::ofstream(dir.path / "a.wav") << "x";
  EXPECT_EQ(local_file_paths("file://" + d + "/%FF.wav\nfile://" + d + "/a.wav"), (std::vector<std::string>{d + "/a.wav"}));
  EXPECT_TRUE(local_file_paths("").empty());
}

}  // namespace
