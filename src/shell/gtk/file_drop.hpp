#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <webkit2/webkit2.h>

#include "shell/json.hpp"

namespace shell::gtk {

// Takes drags of files (text/uri-list) on the view away from the page, which gets no paths
// from a drop, and reports them as "drag-drop" payloads: {"type": "enter" | "leave" | "drop",
// "paths": [...]}. Other drags (text, links inside the page) reach the page as before.
void attach_file_drop(WebKitWebView* view, std::function<void(const Json&)> emit);

// The paths of a text/uri-list that name local regular files: "file:" addresses with no host
// or "localhost", percent-decoded; comments, other schemes, other hosts, folders, devices,
// missing files and paths that are not UTF-8 are left out.
std::vector<std::string> local_file_paths(std::string_view uri_list);

}  // namespace shell::gtk
