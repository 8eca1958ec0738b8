/*
 * Turns accelerator text into a Hotkey, the value that is registered with the desktop. The text is
 * split at "+", and each token is trimmed, lowered and tried first as a modifier, then as a key.
 * The lookup tables are built on first use and hold lower-case names only, so tokens must be
 * lowered before they reach them.
 */
#include "shell/global_shortcuts.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <string>

namespace shell {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Several words share one flag, and the "command or control" spellings all mean Control here,
// while plain "command" means Super.
std::optional<std::uint32_t> modifier(const std::string& word) {
  static const std::map<std::string, std::uint32_t> words = {
      {"shift", kShift},
      {"control", kControl},
      {"ctrl", kControl},
      {"alt", kAlt},
      {"option", kAlt},
      {"super", kSuper},
      {"command", kSuper},
      {"cmd", kSuper},
      {"commandorcontrol", kControl},
      {"cmdorctrl", kControl},
      {"commandorctrl", kControl},
      {"cmdorcontrol", kControl},
  };
  auto it = words.find(word);
  if (it == words.end()) return std::nullopt;
  return it->second;
}

// W3C key codes (lower case, "Key"/"Digit" prefix removed) to XKB evdev keycodes
// (Linux input event code + 8).
std::optional<std::uint8_t> keycode(const std::string& code) {
  // Holds Linux input event codes; the offset of 8 is added once, on return. Letters are named by
  // their place on a US keyboard, where each row has consecutive codes: "q" is 16 and "p", the
  // tenth, is 25.
  static const std::map<std::string, int> evdev = [] {
    std::map<std::string, int> m;
    const char* letters = "qwertyuiop";
    for (int i = 0; letters[i]; ++i) m[std::string(1, letters[i])] = 16 + i;
    letters = "asdfghjkl";
    for (int i = 0; letters[i]; ++i) m[std::string(1, letters[i])] = 30 + i;
    letters = "zxcvbnm";
    for (int i = 0; letters[i]; ++i) m[std::string(1, letters[i])] = 44 + i;
    // The digit row runs 1 to 9 and then 0, so "1" is 2, "9" is 10 and "0" follows with 11.
    for (int d = 1; d <= 9; ++d) m[std::to_string(d)] = 1 + d;
    m["0"] = 11;
    for (int f = 1; f <= 10; ++f) m["f" + std::to_string(f)] = 58 + f;
    m["f11"] = 87;
    m["f12"] = 88;
    // The function keys lie in three separate ranges: "f10" is 68, "f11" is 87 and "f13" is 183.
    for (int f = 13; f <= 24; ++f) m["f" + std::to_string(f)] = 170 + f;
    const std::pair<const char*, int> named[] = {
        {"escape", 1}, {"esc", 1}, {"minus", 12}, {"equal", 13}, {"backspace", 14}, {"tab", 15},
        {"bracketleft", 26}, {"bracketright", 27}, {"enter", 28}, {"return", 28}, {"semicolon", 39},
        {"quote", 40}, {"backquote", 41}, {"backslash", 43}, {"comma", 51}, {"period", 52}, {"slash", 53},
        {"space", 57}, {"intlbackslash", 86}, {"printscreen", 99}, {"pause", 119}, {"insert", 110},
        {"delete", 111}, {"home", 102}, {"end", 107}, {"pageup", 104}, {"pagedown", 109},
        {"arrowup", 103}, {"up", 103}, {"arrowdown", 108}, {"down", 108}, {"arrowleft", 105}, {"left", 105},
        {"arrowright", 106}, {"right", 106}, {"contextmenu", 127}, {"numpad0", 82}, {"numpad1", 79},
        {"numpad2", 80}, {"numpad3", 81}, {"numpad4", 75}, {"numpad5", 76}, {"numpad6", 77},
        {"numpad7", 71}, {"numpad8", 72}, {"numpad9", 73}, {"numpaddecimal", 83}, {"numpadadd", 78},
        {"numpadsubtract", 74}, {"numpadmultiply", 55}, {"numpaddivide", 98}, {"numpadenter", 96},
        {"numpadequal", 117}, {"audiovolumemute", 113}, {"audiovolumedown", 114}, {"audiovolumeup", 115},
        {"mediaplaypause", 164}, {"mediastop", 166}, {"mediatrackprevious", 165}, {"mediatracknext", 163},
    };
    for (auto& [name, value] : named) m[name] = value;
    return m;
  }();
  // The prefix is removed only when exactly one fitting character follows: "keya" becomes "a" and
  // "digit5" becomes "5", while "key5" stays whole and is not found.
  std::string name = code;
  if (name.size() == 4 && name.rfind("key", 0) == 0 && std::isalpha(static_cast<unsigned char>(name[3])))
    name = name.substr(3);
  else if (name.size() == 6 && name.rfind("digit", 0) == 0 && std::isdigit(static_cast<unsigned char>(name[5])))
    name = name.substr(5);
  auto it = evdev.find(name);
  if (it == evdev.end()) return std::nullopt;
  // The largest code in the table is 194 for "f24", so the sum, 202, still fits in eight bits.
  return static_cast<std::uint8_t>(it->second + 8);
}

}  // namespace

// The key fills the low eight bits of the id and the modifiers the bits above, so different
// combinations of the flags and a key get different ids. Control+Shift+Space has modifiers 5 and
// key 65, giving 5 * 256 + 65 = 1345.
Hotkey make_hotkey(std::uint32_t modifiers, std::uint8_t key) {
  return Hotkey{modifiers, key, (modifiers << 8) | key};
}

std::optional<Hotkey> parse_accelerator(std::string_view text) {
  std::uint32_t mods = 0;
  std::optional<std::uint8_t> key;
  std::size_t pos = 0;
  for (;;) {
    std::size_t plus = text.find('+', pos);
    // A trailing "+" leaves an empty last token, and empty text an empty first one; both are
    // refused below.
    std::string token = lower(trim(text.substr(pos, plus == std::string_view::npos ? text.npos : plus - pos)));
    if (token.empty() || key) return std::nullopt;  // empty token, or anything after the key
    if (auto m = modifier(token)) {
      // A repeated modifier changes nothing, since the flags are combined with OR.
      mods |= *m;
    } else if (auto k = keycode(token)) {
      key = k;
    } else {
      return std::nullopt;
    }
    if (plus == std::string_view::npos) break;
    pos = plus + 1;
  }
  // Reached without a key when the text has modifiers only, such as "Ctrl+Shift". A key without
  // modifiers is accepted.
  if (!key) return std::nullopt;
  return make_hotkey(mods, *key);
}

}  // namespace shell
