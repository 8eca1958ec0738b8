#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "platform/desktop.hpp"
#include "selection/timer.hpp"
#include "shell/host.hpp"

namespace selection {

// One use of the paste-back sequence: its texts, the window it hides and its pauses.
struct PasteBack {
  std::string text;           // what goes on the clipboard and is pasted
  std::string no_source;      // reply when no source application is remembered
  std::string gone;           // reply when the source cannot come to the front; "{name}" is replaced
  std::string hide_window;    // label of our window to hide
  int after_hide_ms = 0;
  int after_front_ms = 0;
  int after_paste_ms = 0;
  // When set, the paste happens only while the remembered source still has this mark; else
  // `replaced` is the reply and nothing is touched.
  std::optional<std::uint64_t> source_mark;
  std::string replaced;
};

// Puts the text on the clipboard, hides our window, brings the remembered source application to
// the front, sends Control+V and puts the kept clipboard text back. Returns the error text, or
// nullopt once the paste was sent. Sleeps: never call it on the main loop.
std::optional<std::string> paste_back(shell::Host& host, platform::Desktop& desktop, const PasteBack& how,
                                      const Timer& timer);

}  // namespace selection
