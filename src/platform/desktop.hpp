#pragma once
// The desktop the program works in: the window in front, the keyboard, synthesised shortcuts and
// the clipboard. Every method may be called from any thread.
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// A top-level window of any application; 0 is no window.
using WindowId = std::uint64_t;

class Desktop {
 public:
  virtual ~Desktop() = default;

  // The window in front, or 0.
  virtual WindowId foreground_window() = 0;
  // The process that owns a window, when it says.
  virtual std::optional<long> window_pid(WindowId window) = 0;
  // This program's own process id.
  virtual long own_pid() = 0;
  // The window's title as UTF-8 ("" when it has none).
  virtual std::string window_title(WindowId window) = 0;
  // Whether the window still exists.
  virtual bool window_exists(WindowId window) = 0;
  // Asks for the window to come to the front; false when the request could not be made.
  virtual bool activate(WindowId window) = 0;

  // Whether any of Shift, Control, Alt or Super (left or right) is held down.
  virtual bool modifiers_down() = 0;
  // Whether the key with this keycode is held down.
  virtual bool key_down(std::uint8_t keycode) = 0;
  // Synthesised Control+C and Control+V, sent to the window that has the keyboard.
  virtual void send_copy() = 0;
  virtual void send_paste() = 0;

  // A counter that changes whenever the clipboard gets a new owner (any copy, ours included).
  virtual std::uint64_t clipboard_sequence() = 0;
  // The clipboard's text; nullopt when it is empty or holds no text.
  virtual std::optional<std::string> read_clipboard_text() = 0;
  // Puts a text on the clipboard; "" on success, else the error text.
  virtual std::string write_clipboard_text(const std::string& text) = 0;
  // Whether the clipboard's owner marks its contents as a secret not to be kept (password
  // managers offer the target "x-kde-passwordManagerHint" with the text "secret").
  virtual bool clipboard_marked_secret() { return false; }
};

}  // namespace platform
