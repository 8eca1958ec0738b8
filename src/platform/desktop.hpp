#pragma once
// The desktop the program works in: the window in front, the keyboard, synthesised shortcuts and
// the clipboard. Every method may be called from any thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// A top-level window of any application; 0 is no window.
using WindowId = std::uint64_t;

// What one read of the clipboard found.
struct ClipboardRead {
  enum class Result {
    text,       // `text` holds it (UTF-8 as the owner gave it)
    no_text,    // empty, or contents that are not text
    secret,     // marked as a password manager's secret; its text was not asked for
    too_large,  // text longer than the read's bound; nothing of it is kept
    failed,     // no usable answer in time (a busy owner): worth trying again
  };
  Result status = Result::failed;
  std::string text;
};

// The bound of the reads that keep or restore a user's clipboard (selection capture, paste-back).
inline constexpr std::size_t kClipboardTextLimit = 64u << 20;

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
  // Whether every copy moves `clipboard_sequence`; false when the desktop cannot tell (then the
  // clipboard has to be read to learn whether it changed).
  virtual bool clipboard_changes_seen() { return true; }
  // Reads the clipboard's text, at most `max_bytes` of it, within a few seconds. With
  // `refuse_secret`, contents a password manager marks as a secret (the target
  // "x-kde-passwordManagerHint" answered with "secret") are reported without asking for the text.
  virtual ClipboardRead read_clipboard(std::size_t max_bytes, bool refuse_secret) = 0;
  // The clipboard's text up to kClipboardTextLimit; nullopt when there is none or it failed.
  std::optional<std::string> read_clipboard_text() {
    ClipboardRead r = read_clipboard(kClipboardTextLimit, false);
    if (r.status != ClipboardRead::Result::text) return std::nullopt;
    return std::move(r.text);
  }
  // Puts a text on the clipboard; "" on success, else the error text.
  virtual std::string write_clipboard_text(const std::string& text) = 0;
};

}  // namespace platform
