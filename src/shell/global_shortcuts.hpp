#pragma once
// System-wide keyboard shortcuts: the accelerator syntax, the hotkey value it parses into, and
// the service that registers hotkeys with the desktop and reports their presses and releases.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// Modifier flags of a hotkey (the X11 modifier masks).
enum HotkeyModifier : std::uint32_t {
  kShift = 1u << 0,
  kControl = 1u << 2,
  kAlt = 1u << 3,
  kSuper = 1u << 6,
};

struct Hotkey {
  std::uint32_t modifiers = 0;
  std::uint8_t key = 0;   // the key's keycode (XKB evdev numbering: the physical key)
  std::uint32_t id = 0;   // derived from modifiers and key
  bool operator==(const Hotkey&) const = default;
};

Hotkey make_hotkey(std::uint32_t modifiers, std::uint8_t key);

// "CommandOrControl+Shift+Space": modifier words, then one key named by its W3C UI Events code
// (with or without "Key"/"Digit"), separated by "+", case-insensitive, spaces around tokens
// ignored. nullopt when the text is not such an accelerator.
std::optional<Hotkey> parse_accelerator(std::string_view text);

enum class ShortcutState { Pressed, Released };
using ShortcutHandler = std::function<void(const Hotkey& hotkey, ShortcutState state)>;

class GlobalShortcuts {
 public:
  virtual ~GlobalShortcuts() = default;
  // "" on success, else why the desktop refused the hotkey.
  virtual std::string register_hotkey(const Hotkey& hotkey) = 0;
  virtual std::string unregister_hotkey(const Hotkey& hotkey) = 0;
  // Receives every press and release of a registered hotkey (auto-repeat dropped).
  virtual void set_handler(ShortcutHandler handler) = 0;
};

}  // namespace shell
