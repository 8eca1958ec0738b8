#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/desktop.hpp"
#include "shell/host.hpp"

namespace selection {

// The application text goes back into.
struct SourceApp {
  std::string name;  // never empty
  platform::WindowId window = 0;
};

// Managed state: the most recently remembered source application. `mark` counts the times it
// was replaced by another window (or by none), so a reader can tell whether it is still the one
// it was told about.
struct Source {
  std::optional<SourceApp> app;
  std::uint64_t mark = 0;
};

struct RememberedSource {
  std::optional<SourceApp> app;
  std::uint64_t mark = 0;
};

// The display name for a window title: the title cut to 255 UTF-16 units, then the part after
// the last " - "; "the app" when that part is blank.
std::string display_name(std::string_view title);

// The window in front as a source application; nothing when there is none or it is one of ours.
std::optional<SourceApp> foreground_source(platform::Desktop& desktop);

// Replaces the remembered source with the window in front (emptying it when that gives nothing).
void remember_source_app(shell::Host& host, platform::Desktop& desktop);
// Replaces the remembered source; returns its new mark.
std::uint64_t store_source(shell::Host& host, std::optional<SourceApp> app);
std::optional<SourceApp> remembered_source(shell::Host& host);
// The remembered source and its mark, read together.
RememberedSource remembered_source_with_mark(shell::Host& host);

}  // namespace selection
