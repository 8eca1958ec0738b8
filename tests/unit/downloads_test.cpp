/*
 * Checks three decisions the GTK shell takes about a download: the path it is saved under, whether
 * it is refused, and whether an address is one of the pages' own. The first test works on real
 * files in a folder named after the process id, since the chosen name depends on what already lies
 * there. The other two only compare given inputs with expected answers.
 */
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
  // The plain name and "(1)" are both taken by now, so counting goes on to 2, with the number
  // placed before the extension.
  EXPECT_EQ(shell::gtk::download_target(dir, "lettrick-text.png"), dir / "lettrick-text (2).png");
  // A suggested name never leaves the folder, and what is saved is a picture.
  EXPECT_EQ(shell::gtk::download_target(dir, "../../etc/passwd"), dir / "passwd.png");
  // Neither ".." nor an empty text leaves a usable file name, so both fall back to download.png.
  EXPECT_EQ(shell::gtk::download_target(dir, ".."), dir / "download.png");
  EXPECT_EQ(shell::gtk::download_target(dir, ""), dir / "download.png");
  EXPECT_EQ(shell::gtk::download_target(dir, "evil.desktop"), dir / "evil.desktop.png");
  // The extension matches in either case, so no second .png is added.
  EXPECT_EQ(shell::gtk::download_target(dir, "Shot.PNG"), dir / "Shot.PNG");
  fs::remove_all(dir);
}

TEST(Downloads, OnlyPngPicturesShortlyAfterTheUsersPress) {
  using std::chrono::microseconds;
  using namespace std::chrono_literals;
  struct Case {
    std::string mime;
    std::optional<microseconds> since_input;
    bool allowed;
  } cases[] = {
      {"image/png", 200ms, true},
      {"image/png", 9s, true},
      {"image/png", 11s, false},          // too long after the press
      {"image/png", std::nullopt, false},  // no press in that window ever
      {"application/x-desktop", 200ms, false},
      {"text/plain", 200ms, false},
      {"", 200ms, false},
  };
  // An empty refusal text means allowed, so only emptiness is compared, not the wording.
  for (const auto& c : cases)
    EXPECT_EQ(shell::gtk::download_refusal(c.mime, c.since_input).empty(), c.allowed) << c.mime;
}

TEST(Downloads, OnlyBlobAddressesOfOurPagesAreDownloads) {
  const char* origin = "lettrick://localhost/";
  EXPECT_TRUE(shell::gtk::is_page_download("blob:lettrick://localhost/0b6a-11", origin));
  EXPECT_FALSE(shell::gtk::is_page_download("blob:https://example.org/0b6a", origin));
  EXPECT_FALSE(shell::gtk::is_page_download("https://example.org/file.png", origin));
  EXPECT_FALSE(shell::gtk::is_page_download(nullptr, origin));
}

}  // namespace
