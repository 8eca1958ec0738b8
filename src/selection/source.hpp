#pragma once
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

// Managed state: the most recently remembered source application.
struct Source {
  std::optional<SourceApp> app;
};

// The display name for a window title: the title cut to 255 UTF-16 units, then the part after
// the last " - "; "the app" when that part is blank.
std::string display_name(std::string_view title);

// The window in front as a source application; nothing when there is none or it is one of ours.
std::optional<SourceApp> foreground_source(platform::Desktop& desktop);

// Replaces the remembered source with the window in front (emptying it when that gives nothing).
void remember_source_app(shell::Host& host, platform::Desktop& desktop);
void store_source(shell::Host& host, std::optional<SourceApp> app);
std::optional<SourceApp> remembered_source(shell::Host& host);

}  // namespace selection
