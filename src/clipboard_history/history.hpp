#pragma once
// The clipboard history: its managed state, its file and the operations of its commands.
#include <cstdint>
#include <filesystem>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop.hpp"
#include "selection/timer.hpp"
#include "shell/host.hpp"
#include "shell/reply.hpp"

namespace clipboard_history {

inline constexpr std::size_t kMaxItems = 100;
// The longest text the history keeps; longer copies are left out (and skipped when loaded).
inline constexpr std::size_t kMaxItemBytes = 256 * 1024;
inline constexpr const char* kFileName = "clipboard-history.json";

// The same record in memory, in the file and in the replies.
struct Item {
  std::uint64_t id = 0;          // ms since 1970 when the watcher took the text in
  std::string text;              // trimmed, never empty
  std::uint64_t created_at = 0;  // ms since 1970, read right after `id`
  bool pinned = false;
  // `text` as a JSON string, made once when the item is made: the list and the file are put
  // together from it. Empty: made when needed.
  std::shared_ptr<const std::string> quoted;
  bool operator==(const Item& o) const {
    return id == o.id && text == o.text && created_at == o.created_at && pinned == o.pinned;
  }
};

struct ClipboardHistory {
  std::vector<Item> items;  // newest first
  std::filesystem::path path;
  std::string last_seen;  // the last clipboard text taken in (trimmed)
  bool enabled = true;    // never saved
  // The file that was there did not load: it is moved aside before the first save replaces it.
  bool keep_aside = false;
  // Moves with every change of the items, so a page that has the list learns cheaply that it
  // has not changed.
  std::uint64_t revision = 1;
  // Saves are written by a thread of their own (the program); unit tests write in place.
  bool save_in_background = false;
};

// Managed state: empty until the set-up step fills it.
struct State {
  std::optional<ClipboardHistory> history;
};

// ---- the file
// The items as the file holds them: pretty-printed with two spaces, "[]" when empty, no final
// line break.
std::string serialize(const std::vector<Item>& items);
// The file's text as items; nullopt when it is not a JSON array of objects each with exactly one
// "id", "text", "createdAt" (non-negative integers and a string) and "pinned" (boolean).
std::optional<std::vector<Item>> parse(std::string_view text);
// The same, read as a stream: stops after `max_items` items (the rest of the file is not read)
// and leaves out items whose text is longer than `max_text` bytes.
std::optional<std::vector<Item>> parse(std::istream& in, std::size_t max_items, std::size_t max_text);

struct Loaded {
  std::vector<Item> items;
  bool keep_aside = false;  // the file exists but did not load (or is no regular file)
};
// Reads at most kMaxItems items of at most kMaxItemBytes each; whatever is at the path and is not
// a regular file counts as a file that does not load (it is never opened for reading).
Loaded load_file(const std::filesystem::path& path);

// Writes the file (folder 0700, file 0600, through a temporary file and a rename); the file that
// did not load is moved aside first (when that fails, the history stays in memory and the log
// says so). Failures are ignored. Call with the state's lock held; with `save_in_background`
// the writing itself happens on the saving thread, the newest history last.
void save_history(ClipboardHistory& history);
// Waits (at most `limit_ms`) until the saving thread has written what it was given.
void wait_for_saves(int limit_ms = 3000);

// The history file's path: the application data folder, or the current folder without one.
std::filesystem::path history_path(const std::optional<std::filesystem::path>& app_data);

// Set-up: loads the file and fills the state (enabled, nothing seen yet). Does nothing when the
// state is not registered.
void load_into_state(shell::Host& host, const std::filesystem::path& path, bool save_in_background = false);

// ---- the rules
// Milliseconds since 1970 by the system clock; 0 before 1970.
std::uint64_t wall_clock_ms();

// Takes a trimmed, non-empty clipboard text in: skipped (false) while recording is off or when
// it equals the last one seen; else it moves to the front as a new item, equal texts go, and the
// list is cut to 100 items.
bool take_in(ClipboardHistory& history, const std::string& text, std::uint64_t id, std::uint64_t created_at);

// All items, newest first (empty while the state is empty).
std::vector<Item> history_snapshot(shell::Host& host);

// ---- the commands
shell::Json items_json(const std::vector<Item>& items);
shell::Reply list(shell::Host& host);
// The list for a page that polls: {"revision", "items"} as JSON text, or only {"revision"} when
// `since` is the current revision (nothing changed since that reply).
shell::Reply list_since(shell::Host& host, std::optional<std::uint64_t> since);
shell::Reply set_enabled(shell::Host& host, bool enabled);
shell::Reply pin(shell::Host& host, std::uint64_t id, bool pinned);
shell::Reply remove(shell::Host& host, std::uint64_t id);
shell::Reply clear(shell::Host& host);
shell::Reply copy(shell::Host& host, platform::Desktop& desktop, std::uint64_t id);
// The paste-back sequence with the item's text; sleeps about a second, so never on the main loop.
shell::Reply paste(shell::Host& host, platform::Desktop& desktop, std::uint64_t id, const selection::Timer& timer);

}  // namespace clipboard_history
