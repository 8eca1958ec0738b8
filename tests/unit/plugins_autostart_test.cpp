/*
 * Checks the desktop entry that starts the program at login, both as exact text and as a desktop
 * would read it. exec_argv undoes the layers of escaping in reading order: GKeyFile resolves
 * string escapes, the loop turns "%%" into "%", and the shell parser removes the quotes. The
 * round-trip test compares its result with the path and argument that went in, while the quoting
 * table pins the written form. The remaining tests cover where the entry is stored and which texts
 * count as switched on.
 */
#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>

#include "shell/plugins/autostart.hpp"

using shell::plugins::autostart_entry;
using shell::plugins::autostart_path;
using shell::plugins::exec_argument;

namespace {

// Reads the Exec line back the way a desktop reads it: key-file string escapes, "%%", quoting.
std::vector<std::string> exec_argv(const std::string& entry) {
  GKeyFile* kf = g_key_file_new();
  EXPECT_TRUE(g_key_file_load_from_data(kf, entry.c_str(), entry.size(), G_KEY_FILE_NONE, nullptr));
  gchar* exec = g_key_file_get_string(kf, "Desktop Entry", "Exec", nullptr);
  g_key_file_free(kf);
  std::string line = exec ? exec : "";
  g_free(exec);
  std::string unpercent;
  // In "100%%/x" the first percent sign is copied and the second skipped, giving "100%/x". A lone
  // percent sign is kept.
  for (size_t i = 0; i < line.size(); ++i) {
    unpercent += line[i];
    if (line[i] == '%' && i + 1 < line.size() && line[i + 1] == '%') ++i;
  }
  gint argc = 0;
  gchar** argv = nullptr;
  // On a parse error argv stays null and argc 0, so the vector below is empty and g_strfreev has
  // nothing to free.
  EXPECT_TRUE(g_shell_parse_argv(unpercent.c_str(), &argc, &argv, nullptr)) << unpercent;
  std::vector<std::string> out(argv, argv + argc);
  g_strfreev(argv);
  return out;
}

}  // namespace

TEST(AutostartEntry, StartsTheProgramWithItsArguments) {
  std::string text = autostart_entry("Lettrick", "com.lettrick.desktop", "/opt/lettrick/lettrick", {"--hidden"});
  EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
  EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
  EXPECT_NE(text.find("\nName=Lettrick\n"), std::string::npos);
  EXPECT_NE(text.find("\nIcon=com.lettrick.desktop\n"), std::string::npos);
  EXPECT_NE(text.find("\nExec=/opt/lettrick/lettrick --hidden\n"), std::string::npos);
  EXPECT_EQ(exec_argv(text), (std::vector<std::string>{"/opt/lettrick/lettrick", "--hidden"}));

  // A desktop can load it as an application (it checks that the program exists).
  text = autostart_entry("Lettrick", "com.lettrick.desktop", "/bin/true", {"--hidden"});
  GKeyFile* kf = g_key_file_new();
  ASSERT_TRUE(g_key_file_load_from_data(kf, text.c_str(), text.size(), G_KEY_FILE_NONE, nullptr));
  GDesktopAppInfo* info = g_desktop_app_info_new_from_keyfile(kf);
  ASSERT_NE(info, nullptr);
  // Its icon is the theme's icon of that name, as for the installed desktop entry.
  GIcon* icon = g_app_info_get_icon(G_APP_INFO(info));
  ASSERT_TRUE(icon && G_IS_THEMED_ICON(icon));
  EXPECT_STREQ(g_themed_icon_get_names(G_THEMED_ICON(icon))[0], "com.lettrick.desktop");
  g_object_unref(info);
  g_key_file_free(kf);
}

TEST(AutostartEntry, ProgramPathsWithReservedCharactersSurviveTheRoundTrip) {
  for (std::string path : {"/home/a b/lettrick", "/tmp/it's/lettrick", "/tmp/q\"uote/lettrick", "/tmp/$HOME/x",
                           "/tmp/back\\slash/x", "/tmp/100%/x", "/tmp/`id`/x", "/tmp/semi;colon/x"}) {
    std::string text = autostart_entry("Lettrick", "com.lettrick.desktop", path, {"--hidden"});
    EXPECT_EQ(exec_argv(text), (std::vector<std::string>{path, "--hidden"})) << path << "\n" << text;
  }
}

TEST(AutostartEntry, ExecArgumentQuoting) {
  struct Case {
    const char* arg;
    const char* written;
  } cases[] = {
      {"--hidden", "--hidden"},
      {"/usr/bin/lettrick", "/usr/bin/lettrick"},
      {"a b", "\"a b\""},
      {"a\"b", "\"a\\\\\"b\""},        // quote escaped inside quotes, the backslash doubled by the string rule
      {"a\\b", "\"a\\\\\\\\b\""},      // a literal backslash takes four
      {"50%", "50%%"},
      {"", "\"\""},
  };
  // Reading undoes the layers in turn: for a\b the file holds four backslashes, the string rule
  // leaves two, and the quotes leave one. A percent sign is doubled without needing quotes. An
  // empty argument is written as a pair of quotes, or it would vanish from the line.
  for (const auto& c : cases) EXPECT_EQ(exec_argument(c.arg), c.written) << c.arg;
}

TEST(AutostartEntry, PathNamesTheIdentifier) {
  EXPECT_EQ(autostart_path("/home/u/.config", "com.lettrick.desktop"),
            std::filesystem::path("/home/u/.config/autostart/com.lettrick.desktop.desktop"));
}

TEST(AutostartEntry, SwitchedOffEntriesAreNotActive) {
  const std::string ours =
      shell::plugins::autostart_entry("Lettrick", "com.lettrick.desktop", "/usr/bin/lettrick", {"--hidden"});
  struct Case {
    std::string text;
    bool active;
  } cases[] = {
      {ours, true},
      {ours + "Hidden=true\n", false},
      {ours + "Hidden=false\n", true},
      {"[Desktop Entry]\nType=Application\nExec=lettrick\nX-GNOME-Autostart-enabled=false\n", false},
      {"[Desktop Entry]\nType=Application\nExec=lettrick\n", true},
      {"not a desktop entry", false},
      {"", false},
  };
  // A line added to ours lands in its Desktop Entry group because the text ends with a newline
  // there. Text that is no desktop entry, or empty, counts as inactive.
  for (const auto& c : cases) EXPECT_EQ(shell::plugins::autostart_entry_active(c.text), c.active) << c.text;
}
