// Calendar file export: the cleaning of the file name and the write-then-open flow on fakes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "calendar/ics_export.hpp"
#include "platform/fake/services.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

TEST(ExportName, KeepsUnicodeAlphanumericsAndSpacesCutsAtSixtyCharacters) {
  struct Case {
    std::string name, cleaned;
  } cases[] = {
      {"Team sync / Q3: plan", "Team sync - Q3- plan"},
      {"Café Überprüfung 東京 ٣ Ⅻ ½", "Café Überprüfung 東京 ٣ Ⅻ ½"},  // letters, Nd, Nl, No
      {"a\tb\u00a0c", "a-b-c"},                                         // other white space
      {"../../etc/passwd", "------etc-passwd"},
      {"emoji 🎉 and कि", "emoji - and कि"},  // the vowel sign is Alphabetic, not a letter
      {"   ", ""},
      {"", ""},
      {"  padded  ", "padded"},
      {std::string(70, 'x'), std::string(60, 'x')},
      {std::string(59, 'x') + " tail", std::string(59, 'x')},  // the cut leaves a trailing space
      {std::string(30, 'y') + std::string(40, '\xc3') , std::string(30, 'y') + std::string(30, '-')},  // invalid bytes
  };
  for (const auto& c : cases) EXPECT_EQ(calendar::clean_export_name(c.name), c.cleaned) << c.name;
  // Counting is by characters, not bytes.
  std::string accented;
  for (int i = 0; i < 70; ++i) accented += "é";
  EXPECT_EQ(calendar::clean_export_name(accented).size(), 120u);
}

using fake::TempDir;

TEST(OpenIcs, WritesIntoTheCalendarFolderThenOpens) {
  TempDir dir;
  fake::FakeFolders folders;
  folders.local = dir.path / "com.lettrick.desktop";
  fake::FakeOpener opener;
  const std::string ics = "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n";

  EXPECT_EQ(calendar::open_ics(folders, opener, "Call: Ana / Bo", ics), "");
  const fs::path file = dir.path / "com.lettrick.desktop" / "calendar" / "Call- Ana - Bo.ics";
  ASSERT_TRUE(fs::exists(file));
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), ics);
  EXPECT_EQ(opener.opened, std::vector<std::string>{file.string()});

  EXPECT_EQ(calendar::open_ics(folders, opener, "", ics), "");
  EXPECT_TRUE(fs::exists(file.parent_path() / ".ics"));

  for (const std::string bad : {" BEGIN:VCALENDAR", "begin:vcalendar", "\xEF\xBB\xBF" "BEGIN:VCALENDAR", ""})
    EXPECT_EQ(calendar::open_ics(folders, opener, "x", bad), "Not a calendar file");
  EXPECT_EQ(opener.opened.size(), 2u);

  opener.fail_with = "Could not open it";
  EXPECT_EQ(calendar::open_ics(folders, opener, "kept", ics), "Could not open it");
  EXPECT_TRUE(fs::exists(file.parent_path() / "kept.ics"));  // the written file stays

  folders.local.reset();
  EXPECT_EQ(calendar::open_ics(folders, opener, "x", ics), platform::kNoHomeFolder);
}

}  // namespace
