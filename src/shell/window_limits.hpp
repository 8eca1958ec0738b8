#pragma once
// Bounds on what pages may ask of a window's size and place: a window larger than the screens
// can show only costs memory (a huge enough one ends the shared web process), and one placed far
// outside them is lost to the user.
#include <algorithm>
#include <vector>

#include "shell/host.hpp"

namespace shell {

inline constexpr int kMaxWindowSide = 16384;

// A monitor's area in logical pixels.
struct Area {
  int x = 0, y = 0, width = 0, height = 0;
};

struct Size {
  int width = 0, height = 0;
};

// The smallest area holding every monitor; an empty area when there is none.
inline Area bounding_area(const std::vector<Area>& monitors) {
  if (monitors.empty()) return {};
  int left = monitors[0].x, top = monitors[0].y;
  int right = left + monitors[0].width, bottom = top + monitors[0].height;
  for (const Area& m : monitors) {
    left = std::min(left, m.x);
    top = std::min(top, m.y);
    right = std::max(right, m.x + m.width);
    bottom = std::max(bottom, m.y + m.height);
  }
  return {left, top, right - left, bottom - top};
}

// Each side at least 1 and at most what the monitors span, and never above kMaxWindowSide.
inline Size clamp_window_size(Size wanted, const std::vector<Area>& monitors) {
  Area all = bounding_area(monitors);
  int max_w = all.width > 0 ? std::min(all.width, kMaxWindowSide) : kMaxWindowSide;
  int max_h = all.height > 0 ? std::min(all.height, kMaxWindowSide) : kMaxWindowSide;
  return {std::clamp(wanted.width, 1, max_w), std::clamp(wanted.height, 1, max_h)};
}

// The top-left corner moved so that a window of `size` lies within the monitors' span (its
// top-left corner at the span's when it is larger).
inline Point clamp_window_position(Point wanted, Size size, const std::vector<Area>& monitors) {
  Area all = bounding_area(monitors);
  if (all.width <= 0 || all.height <= 0) return wanted;
  int max_x = all.x + std::max(0, all.width - size.width);
  int max_y = all.y + std::max(0, all.height - size.height);
  return {std::clamp(wanted.x, all.x, max_x), std::clamp(wanted.y, all.y, max_y)};
}

}  // namespace shell
