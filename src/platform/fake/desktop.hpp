#pragma once
// A scripted desktop for unit tests: windows are records, the clipboard is a value, and every
// synthesised key and clipboard write is logged.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.hpp"

namespace fake {

struct DesktopWindow {
  long pid = 4242;
  std::string title;
  bool exists = true;
  bool activatable = true;
  // What Control+C copies while this window is in front; nullopt: it ignores the keys.
  std::optional<std::string> selection;
  bool selection_is_text = true;  // false: the copy puts an image on the clipboard
};

class FakeDesktop : public platform::Desktop {
 public:
  std::mutex mutex;
  std::map<platform::WindowId, DesktopWindow> windows;
  platform::WindowId front = 0;
  long pid = 1000;  // our own process
  int modifier_polls = 0;  // modifiers_down() answers true this many more times
  int key_polls = 0;       // key_down() answers true this many more times
  std::optional<std::string> clipboard;  // nullopt: empty or not text
  std::uint64_t sequence = 0;
  std::string write_error;  // non-empty: write_clipboard_text fails with it
  bool clipboard_secret = false;  // the owner marks the clipboard as a secret
  int failing_reads = 0;          // this many more reads fail (a busy owner)
  bool changes_seen = true;       // clipboard_changes_seen()
  std::vector<std::string> log;  // "copy", "paste", "activate 7", "write KEEP", "read"

  // Puts a window in front.
  void focus_window(platform::WindowId id, DesktopWindow w) {
    std::lock_guard g(mutex);
    windows[id] = std::move(w);
    front = id;
  }
  // Sets the clipboard as another application would.
  void set_clipboard(std::optional<std::string> text, bool secret = false) {
    std::lock_guard g(mutex);
    clipboard = std::move(text);
    clipboard_secret = secret;
    ++sequence;
  }
  std::vector<std::string> entries() {
    std::lock_guard g(mutex);
    return log;
  }

  platform::WindowId foreground_window() override;
  std::optional<long> window_pid(platform::WindowId w) override;
  long own_pid() override;
  std::string window_title(platform::WindowId w) override;
  bool window_exists(platform::WindowId w) override;
  bool activate(platform::WindowId w) override;
  bool modifiers_down() override;
  bool key_down(std::uint8_t keycode) override;
  void send_copy() override;
  void send_paste() override;
  std::uint64_t clipboard_sequence() override;
  bool clipboard_changes_seen() override;
  platform::ClipboardRead read_clipboard(std::size_t max_bytes, bool refuse_secret) override;
  std::string write_clipboard_text(const std::string& text) override;
};

}  // namespace fake
