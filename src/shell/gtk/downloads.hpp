#pragma once
#include <filesystem>
#include <string>

#include <webkit2/webkit2.h>

namespace shell::gtk {

// Saves every download a page starts into the user's download folder (the XDG download
// directory, else ~/Downloads), under the suggested name made unique: "name (1).ext", ...
void attach_downloads(WebKitWebContext* context);

// True for a download a page made itself: a blob address of one of its own pages.
bool is_page_download(const char* uri, const char* origin);

// The file a download named `suggested` goes to in `dir`: its last path part only (never
// "." or ".."; "download" when nothing is left), numbered when a file of that name exists.
std::filesystem::path download_target(const std::filesystem::path& dir, const std::string& suggested);

}  // namespace shell::gtk
