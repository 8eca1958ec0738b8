#pragma once
// Writing to the desktop clipboard: text, and PNG images. Reading is not offered to the pages.
#include "shell/plugin.hpp"

namespace shell::plugins {

// Commands: write_text {text}, write_image {png: base64 PNG bytes}.
Plugin clipboard_plugin();

}  // namespace shell::plugins
