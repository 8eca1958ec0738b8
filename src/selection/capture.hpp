#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "platform/desktop.hpp"
#include "selection/timer.hpp"
#include "shell/host.hpp"

namespace selection {

// What the assistant receives: the selected text and the source application's name.
struct AssistantSelection {
  std::string text;                   // "" when nothing was copied
  std::optional<std::string> source;  // nullopt when no source application was found
  std::uint64_t source_mark = 0;      // the mark of the source this capture remembered
};

// Remembers the window in front and copies its selection, keeping the user's clipboard text:
// waits (at most 800 ms) for the modifiers and `shortcut_key` (the shortcut's own key, which
// keeps the keyboard grabbed while down) to be released, sends Control+C, polls the clipboard
// counter every 15 ms (30 times), reads the copy 30 ms after it changed and writes the kept text
// back. Blocks for up to about 1.3 s: call it off the main thread.
AssistantSelection take_selection(shell::Host& host, platform::Desktop& desktop,
                                  std::optional<std::uint8_t> shortcut_key, const Timer& timer);

// Removes every carriage return and line feed at the end.
std::string strip_trailing_line_breaks(std::string text);

}  // namespace selection
