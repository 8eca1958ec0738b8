/*
 * Checks how accelerator texts are parsed into hotkeys: different spellings of one combination
 * must compare equal, keys must map to fixed keycodes, and malformed texts must give no hotkey.
 */
#include <gtest/gtest.h>

#include "shell/global_shortcuts.hpp"

using shell::parse_accelerator;

TEST(Accelerator, SpellingsOfTheSameKeysGiveEqualHotkeys) {
  const std::vector<std::pair<const char*, const char*>> same = {
      {"CommandOrControl+Shift+M", "Ctrl+Shift+M"},
      {"CommandOrControl+Shift+M", "control + shift + KeyM"},
      {"CmdOrCtrl+Shift+M", "Shift+Control+m"},
      {"CommandOrControl+Shift+Alt+4", "Ctrl+Shift+Option+Digit4"},
      {"Super+Space", "Cmd+space"},
      {"Command+F5", "SUPER+f5"},
      {"Alt+ArrowUp", "alt+Up"},
  };
  for (const auto& [a, b] : same) {
    auto ha = parse_accelerator(a), hb = parse_accelerator(b);
    // Both must have parsed before they are dereferenced below.
    ASSERT_TRUE(ha && hb) << a << " / " << b;
    EXPECT_EQ(*ha, *hb) << a << " / " << b;
  }
  // Guards against an equality that ignores the modifiers or the key, which the loop above would
  // not notice.
  EXPECT_NE(*parse_accelerator("Ctrl+Shift+M"), *parse_accelerator("Ctrl+M"));
  EXPECT_NE(*parse_accelerator("Ctrl+Shift+M"), *parse_accelerator("Ctrl+Shift+N"));
}

TEST(Accelerator, KeysAreThePhysicalKeycodes) {
  // XKB evdev keycodes, as Xvfb and every current X server number them.
  const std::vector<std::pair<const char*, int>> keys = {
      {"Ctrl+Space", 65}, {"Ctrl+M", 58}, {"Ctrl+V", 55}, {"Ctrl+4", 13}, {"Ctrl+A", 38},
      {"Ctrl+F5", 71},    {"Ctrl+ArrowUp", 111}, {"Ctrl+Escape", 9}, {"Ctrl+Digit0", 19}, {"Ctrl+F12", 96},
  };
  // X keycodes are the kernel's evdev codes plus 8: M is 50 there and 58 here, Space 57 and 65.
  for (const auto& [text, code] : keys) {
    auto h = parse_accelerator(text);
    ASSERT_TRUE(h) << text;
    EXPECT_EQ(h->key, code) << text;
    EXPECT_EQ(h->modifiers, shell::kControl) << text;
  }
  auto all = parse_accelerator("CommandOrControl+Shift+Alt+Super+Space");
  EXPECT_EQ(all->modifiers, shell::kControl | shell::kShift | shell::kAlt | shell::kSuper);
}

TEST(Accelerator, MalformedTextsAreRefused) {
  // A valid text has exactly one key, and it stands last: "Ctrl+M+N" has two, "M+Ctrl" puts it
  // first, and "Ctrl+Shift+ " leaves it blank.
  for (const char* bad : {"", "Ctrl+Shift", "Ctrl+M+N", "M+Ctrl", "Ctrl++M", "Ctrl+", "Hyper+M", "Ctrl+Nope",
                          "Ctrl+KeyMM", "Ctrl+Digit", "Ctrl+Shift+ "}) {
    EXPECT_FALSE(parse_accelerator(bad)) << '"' << bad << '"';
  }
}
