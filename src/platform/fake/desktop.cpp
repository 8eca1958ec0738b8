/*
 * Plays the desktop from plain fields that a test fills beforehand and reads afterwards. Each
 * method holds the one mutex for its whole body, so code that already holds it must not call in,
 * as the mutex is not recursive. A copy takes the front window's selection into the clipboard and
 * raises the sequence number, which is how a caller notices the change.
 */
#include "platform/fake/desktop.hpp"

namespace fake {

using platform::WindowId;

WindowId FakeDesktop::foreground_window() {
  std::lock_guard g(mutex);
  return front;
}

std::optional<long> FakeDesktop::window_pid(WindowId w) {
  std::lock_guard g(mutex);
  auto it = windows.find(w);
  if (it == windows.end() || !it->second.exists) return std::nullopt;
  return it->second.pid;
}

long FakeDesktop::own_pid() {
  std::lock_guard g(mutex);
  return pid;
}

std::string FakeDesktop::window_title(WindowId w) {
  std::lock_guard g(mutex);
  auto it = windows.find(w);
  return it == windows.end() ? "" : it->second.title;
}

bool FakeDesktop::window_exists(WindowId w) {
  std::lock_guard g(mutex);
  auto it = windows.find(w);
  return it != windows.end() && it->second.exists;
}

bool FakeDesktop::activate(WindowId w) {
  std::lock_guard g(mutex);
  // Logged before the checks, so a refused activation leaves an entry too.
  log.push_back("activate " + std::to_string(w));
  auto it = windows.find(w);
  if (it == windows.end() || !it->second.exists || !it->second.activatable) return false;
  front = w;
  return true;
}

bool FakeDesktop::modifiers_down() {
  std::lock_guard g(mutex);
  // With modifier_polls at 2, three calls answer true, true, false, so a loop that waits for
  // release ends.
  if (modifier_polls <= 0) return false;
  --modifier_polls;
  return true;
}

bool FakeDesktop::key_down(std::uint8_t) {
  std::lock_guard g(mutex);
  if (key_polls <= 0) return false;
  --key_polls;
  return true;
}

void FakeDesktop::send_copy() {
  std::lock_guard g(mutex);
  log.push_back("copy");
  auto it = windows.find(front);
  // Without a selection neither clipboard nor sequence moves, so a waiting caller sees no change.
  if (it == windows.end() || !it->second.selection) return;
  // An image copy still needs selection set: its text is dropped, but the sequence moves on.
  clipboard = it->second.selection_is_text ? it->second.selection : std::nullopt;
  ++sequence;
}

void FakeDesktop::send_paste() {
  std::lock_guard g(mutex);
  log.push_back("paste");
}

std::uint64_t FakeDesktop::clipboard_sequence() {
  std::lock_guard g(mutex);
  return sequence;
}

bool FakeDesktop::clipboard_changes_seen() {
  std::lock_guard g(mutex);
  return changes_seen;
}

platform::ClipboardRead FakeDesktop::read_clipboard(std::size_t max_bytes, bool refuse_secret) {
  using S = platform::ClipboardRead::Result;
  std::lock_guard g(mutex);
  // A refusal is decided first: it logs no read and uses up none of failing_reads.
  if (refuse_secret && clipboard_secret) return {S::secret, ""};
  log.push_back("read");
  if (failing_reads > 0) {
    --failing_reads;
    return {S::failed, ""};
  }
  if (!clipboard) return {S::no_text, ""};
  if (clipboard->size() > max_bytes) return {S::too_large, ""};
  return {S::text, *clipboard};
}

std::string FakeDesktop::write_clipboard_text(const std::string& text) {
  std::lock_guard g(mutex);
  if (!write_error.empty()) return write_error;
  log.push_back("write " + text);
  clipboard = text;
  clipboard_secret = false;
  ++sequence;
  return "";
}

}  // namespace fake
