#include "selection/source.hpp"

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "selection/timer.hpp"

namespace selection {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes UTF-8, turning every malformed sequence into U+FFFD.
std::vector<char32_t> decode_utf8(std::string_view s) {
  std::vector<char32_t> out;
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    char32_t cp = len == 1 ? b : b & (0x7F >> len);
    bool ok = true;
    for (int k = 1; k < len; ++k) {
      auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (c & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (!ok || cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += len;
  }
  return out;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::string display_name(std::string_view title) {
  // Cut to 255 UTF-16 units; a character whose second unit falls beyond the cut leaves an
  // unpaired surrogate, which reads as U+FFFD.
  std::vector<char32_t> cut;
  int units = 0;
  for (char32_t cp : decode_utf8(title)) {
    int need = cp >= 0x10000 ? 2 : 1;
    if (units + need > 255) {
      if (units < 255) cut.push_back(kReplacement);
      break;
    }
    cut.push_back(cp);
    units += need;
  }
  std::size_t start = 0;
  for (std::size_t i = 0; i + 3 <= cut.size(); ++i)
    if (cut[i] == ' ' && cut[i + 1] == '-' && cut[i + 2] == ' ') start = i + 3;
  bool blank = true;
  std::string name;
  for (std::size_t i = start; i < cut.size(); ++i) {
    blank = blank && is_white_space(cut[i]);
    append_utf8(name, cut[i]);
  }
  return blank ? "the app" : name;
}

std::optional<SourceApp> foreground_source(platform::Desktop& desktop) {
  platform::WindowId w = desktop.foreground_window();
  if (!w) return std::nullopt;
  auto pid = desktop.window_pid(w);
  if (pid && *pid == desktop.own_pid()) return std::nullopt;
  return SourceApp{display_name(desktop.window_title(w)), w};
}

std::uint64_t store_source(shell::Host& host, std::optional<SourceApp> app) {
  auto* state = host.state<Source>();
  if (!state) return 0;
  std::lock_guard lock(state->mutex);
  auto& current = state->value.app;
  bool same_window = current && app && current->window == app->window;
  current = std::move(app);
  // The same window remembered again (its title may have changed) is still the same source.
  return same_window ? state->value.mark : ++state->value.mark;
}

RememberedSource remembered_source_with_mark(shell::Host& host) {
  auto* state = host.state<Source>();
  if (!state) return {};
  std::lock_guard lock(state->mutex);
  return {state->value.app, state->value.mark};
}

std::optional<SourceApp> remembered_source(shell::Host& host) {
  auto* state = host.state<Source>();
  if (!state) return std::nullopt;
  std::lock_guard lock(state->mutex);
  return state->value.app;
}

void remember_source_app(shell::Host& host, platform::Desktop& desktop) {
  store_source(host, foreground_source(desktop));
}

Timer real_timer() {
  return Timer{
      [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); },
      [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
      },
  };
}

}  // namespace selection
