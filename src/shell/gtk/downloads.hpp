#pragma once
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

namespace shell::gtk {

// Saves a download a page starts into the user's download folder (the XDG download directory,
// else ~/Downloads), under the suggested name made unique: "name (1).ext", ... Only what the
// pages export is let through: a PNG picture, shortly after the user pressed a key or a button
// in that page's window; anything else is cancelled.
void attach_downloads(WebKitWebContext* context);

// Notes the user's key and button presses in `view`, for the download check.
void watch_user_input(WebKitWebView* view);

// True for a download a page made itself: a blob address of one of its own pages.
bool is_page_download(const char* uri, const char* origin);

// How long after the user's last press in a window its page may start a download.
inline constexpr std::chrono::seconds kDownloadAfterInput{10};

// Why a download of type `mime`, started `since_input` after the user's last press in its
// window (nullopt: never), is refused; "" when it may go ahead.
std::string download_refusal(std::string_view mime, std::optional<std::chrono::microseconds> since_input);

// The file a download named `suggested` goes to in `dir`: its last path part only (never
// "." or ".."; "download" when nothing is left), ending in ".png", numbered when a file of that
// name exists.
std::filesystem::path download_target(const std::filesystem::path& dir, const std::string& suggested);

}  // namespace shell::gtk
