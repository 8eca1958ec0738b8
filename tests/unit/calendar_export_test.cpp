// Calendar file export: the cleaning of the file name and the write-then-open flow on fakes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <chrono>
#include <fstream>

#include "calendar/ics_export.hpp"
#include "platform/fake/services.hpp"
#include "platform/linux/services.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

// Checks how an event title becomes a file name and how the calendar text is then saved and
// opened. `open_ics` checks the text, writes it under the `calendar` folder of the local data
// folder, and hands the path to an opener; an empty reply means success. The first flow test uses
// a fake opener to see the calls, the second runs the real one against scripts placed first on
// PATH.
TEST(ExportName, KeepsUnicodeAlphanumericsAndSpacesCutsAtSixtyCharacters) {
  // Each refused character becomes one dash, so "../../" gives six and no path separator survives.
  // Spaces are trimmed after the cut too: 59 letters and " tail" are cut to 60 characters, and the
  // space at the end then goes.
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
  // Sixty characters of two bytes each make 120 bytes; a cut by bytes could split a character.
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
  // An empty title is not an error; the file name is then just the extension.
  EXPECT_TRUE(fs::exists(file.parent_path() / ".ics"));

  // The text must start with the exact header at its first byte, so a space, lower case or a byte
  // order mark is refused. The literal is split because the hex escape would otherwise take the
  // following B and E as digits.
  for (const std::string bad : {" BEGIN:VCALENDAR", "begin:vcalendar", "\xEF\xBB\xBF" "BEGIN:VCALENDAR", ""})
    EXPECT_EQ(calendar::open_ics(folders, opener, "x", bad), "Not a calendar file");
  // Still two: refused texts never reach the opener.
  EXPECT_EQ(opener.opened.size(), 2u);

  opener.fail_with = "Could not open it";
  EXPECT_EQ(calendar::open_ics(folders, opener, "kept", ics),
            "Could not open it\nThe file is saved at " + (file.parent_path() / "kept.ics").string());
  EXPECT_TRUE(fs::exists(file.parent_path() / "kept.ics"));  // the written file stays

  // The text is valid here, so the reply comes from the missing folder alone.
  folders.local.reset();
  EXPECT_EQ(calendar::open_ics(folders, opener, "x", ics), platform::kNoHomeFolder);
}

// The real opener: xdg-open is a stand-in on PATH that ends the way xdg-open does.
TEST(OpenIcs, TheRealOpenersExitStatusIsTheReply) {
  TempDir dir;
  fake::FakeFolders folders;
  folders.local = dir.path / "data";
  const fs::path bin = dir.path / "bin";
  fs::create_directories(bin);
  // The value is copied because a later `setenv` may invalidate the pointer from `getenv`. The old
  // folders stay on PATH behind the new one, so the scripts still find `sleep`.
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
  // The short wait lets the `sleep 2` case outlast it, which counts as success.
  platform::linux_os::XdgOpener opener(std::chrono::milliseconds(400));
  const std::string file = (dir.path / "data" / "calendar" / "Plan.ics").string();
  struct Case {
    std::string script, reply;
  } cases[] = {
      {"echo \"$1\" > " + (dir.path / "opened").string(), ""},
      {"exit 3", "Could not open " + file + ": no application is set to open it"},
      {"exit 2", "Could not open " + file + ": it does not exist"},
      {"exit 4", "Could not open " + file + ": the application could not open it"},
      {"exit 1", "Could not open " + file + ": xdg-open ended with code 1"},
      {"kill -9 $$", "Could not open " + file + ": xdg-open was stopped by a signal"},
      {"exec sleep 2", ""},  // still running after the wait: the application runs in front
  };
  for (const auto& c : cases) {
    {
      // The inner scope closes the stream, so the script is complete on disk before it is run.
      std::ofstream out(bin / "xdg-open");
      out << "#!/bin/sh\n" << c.script << "\n";
    }
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    auto started = std::chrono::steady_clock::now();
    // Only a failed opening adds the saved path to the reply, so the user can still find the file.
    const std::string saved = c.reply.empty() ? "" : "\nThe file is saved at " + file;
    EXPECT_EQ(calendar::open_ics(folders, opener, "Plan", "BEGIN:VCALENDAR\r\n"), c.reply + saved) << c.script;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3)) << c.script;
    EXPECT_TRUE(fs::exists(file));
  }
  // Only the first script writes this file, with the argument it was given, so it shows that the
  // real opener passed the full path.
  std::ifstream opened(dir.path / "opened");
  std::string line;
  std::getline(opened, line);
  EXPECT_EQ(line, file);
  ::setenv("PATH", old_path.c_str(), 1);
}

}  // namespace
