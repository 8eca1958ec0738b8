#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "shell/gtk/downloads.hpp"

namespace {

namespace fs = std::filesystem;

TEST(Downloads, TargetKeepsTheNameInsideTheFolderAndNeverOverwrites) {
  fs::path dir = fs::temp_directory_path() / ("lettrick-downloads-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  EXPECT_EQ(shell::gtk::download_target(dir, "lettrick-text.png"), dir / "lettrick-text.png");
  std::ofstream(dir / "lettrick-text.png") << "x";
  std::ofstream(dir / "lettrick-text (1).png") << "x";
  EXPECT_EQ(shell::gtk::download_target(dir, "lettrick-text.png"), dir / "lettrick-text (2).png");
  // A suggested name never leaves the folder.
  EXPECT_EQ(shell::gtk::download_target(dir, "../../etc/passwd"), dir / "passwd");
  EXPECT_EQ(shell::gtk::download_target(dir, ".."), dir / "download");
  EXPECT_EQ(shell::gtk::download_target(dir, ""), dir / "download");
  fs::remove_all(dir);
}

TEST(Downloads, OnlyBlobAddressesOfOurPagesAreDownloads) {
  const char* origin = "lettrick://localhost/";
  EXPECT_TRUE(shell::gtk::is_page_download("blob:lettrick://localhost/0b6a-11", origin));
  EXPECT_FALSE(shell::gtk::is_page_download("blob:https://example.org/0b6a", origin));
  EXPECT_FALSE(shell::gtk::is_page_download("https://example.org/file.png", origin));
  EXPECT_FALSE(shell::gtk::is_page_download(nullptr, origin));
}

}  // namespace
