/*
 * Checks the helpers behind the file dialogs: the extension added to a typed name, the patterns
 * and filters a dialog offers, and the folder it starts in. parse_filters reports through its
 * return value and fills the filters and error passed in, so its test reuses both between calls.
 * start_folder is tried against real directories in a temporary folder.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "shell/plugins/dialog.hpp"
#include "temp_dir.hpp"

using shell::Json;
using shell::plugins::extension_pattern;
using shell::plugins::FileFilter;
using shell::plugins::parse_filters;
using shell::plugins::with_default_extension;

TEST(SaveDialog, ANameWithoutExtensionGetsTheFiltersFirstOne) {
  std::vector<std::string> text = {"md", "txt"};
  struct Case {
    std::string typed;
    std::vector<std::string> extensions;
    std::string saved;
  } cases[] = {
      {"/home/u/notes", text, "/home/u/notes.md"},
      {"/home/u/notes.txt", text, "/home/u/notes.txt"},
      {"/home/u/notes.final", text, "/home/u/notes.final"},  // an extension of its own is kept
      {"/home/u/notes.", text, "/home/u/notes.md"},
      {"/home/u/.profile", text, "/home/u/.profile.md"},    // a leading dot is no extension
      {"/home/u.d/notes", text, "/home/u.d/notes.md"},      // dots in folders do not count
      {"/home/u/notes", {"*"}, "/home/u/notes"},            // "any file" adds nothing
      {"/home/u/notes", {"*", "wav"}, "/home/u/notes.wav"},
      {"/home/u/notes", {}, "/home/u/notes"},
  };
  // An extension is looked for in the last path component, past a leading dot. A trailing dot is
  // not doubled: "notes." becomes "notes.md". "*" is skipped when choosing, so {"*", "wav"} gives
  // wav.
  for (const auto& c : cases) EXPECT_EQ(with_default_extension(c.typed, c.extensions), c.saved) << c.typed;
}

TEST(FileDialogFilters, PatternsMatchAnyLetterCase) {
  EXPECT_EQ(extension_pattern("md"), "*.[mM][dD]");
  EXPECT_EQ(extension_pattern("mp3"), "*.[mM][pP]3");
  EXPECT_EQ(extension_pattern("*"), "*");
  // A bracket would open a set in a glob, so it is written as the set "[[]", which matches it
  // literally.
  EXPECT_EQ(extension_pattern("a[b"), "*.[aA][[][bB]");
}

TEST(FileDialogFilters, ParsingAndRefusals) {
  std::vector<FileFilter> filters;
  std::string error;
  ASSERT_TRUE(parse_filters(Json::parse(R"({"filters": [{"name": "Text", "extensions": ["md", ".txt"]},
                                                        {"name": "Any file", "extensions": ["*"]}]})"),
                            filters, error));
  ASSERT_EQ(filters.size(), 2u);
  EXPECT_EQ(filters[0].name, "Text");
  EXPECT_EQ(filters[0].extensions, (std::vector<std::string>{"md", "txt"}));
  EXPECT_EQ(filters[1].extensions, (std::vector<std::string>{"*"}));
  // A missing filters key is accepted, and the two entries of the earlier call are cleared.
  EXPECT_TRUE(parse_filters(Json::object(), filters, error));
  EXPECT_TRUE(filters.empty());

  for (const char* bad : {R"({"filters": "md"})", R"({"filters": [{"name": "x"}]})",
                          R"({"filters": [{"name": "x", "extensions": [3]}]})",
                          R"({"filters": [{"name": "x", "extensions": ["a/b"]}]})"}) {
    // Emptied before each try, so the message checked below must come from this refusal.
    error.clear();
    EXPECT_FALSE(parse_filters(Json::parse(bad), filters, error)) << bad;
    EXPECT_NE(error, "") << bad;
  }
}

TEST(FileDialogStart, LastFolderThenKnownFolderThenHome) {
  fake::TempDir dir;
  const std::string last = (dir.path / "last").string(), music = (dir.path / "Music").string(),
                    gone = (dir.path / "gone").string(), home = dir.path.string();
  std::filesystem::create_directories(last);
  std::filesystem::create_directories(music);
  struct Case {
    std::string last, known, want;
  } cases[] = {
      {last, music, last}, {"", music, music}, {gone, music, music}, {gone, gone, home}, {"", "", home},
  };
  // gone is never created, so a remembered folder that does not exist is passed over like an empty
  // one; when the known folder is gone too, the result is home.
  for (const auto& c : cases)
    EXPECT_EQ(shell::plugins::start_folder(c.last, c.known, home), c.want) << c.last << " | " << c.known;
}
