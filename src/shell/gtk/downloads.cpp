/*
 * Decides whether a download started by a page may be saved, and where. Key and button presses are
 * timed per view; when WebKit asks for a destination, the age of the last press and the content
 * type settle the answer. A view must be watched before its presses can count, and a context must
 * be attached before its downloads are checked. The press times are shared by all views through
 * one map.
 */
#include "shell/gtk/downloads.hpp"

#include <cctype>
#include <cstdio>
#include <map>
#include <system_error>

namespace shell::gtk {
namespace {

// Main thread only: the time of the last key or button press in each view.
std::map<WebKitWebView*, gint64>& last_input() {
  static std::map<WebKitWebView*, gint64> times;
  return times;
}

gboolean on_input(GtkWidget* widget, GdkEvent*, gpointer) {
  // The monotonic clock counts microseconds and does not jump when the system time is set, so the
  // age computed later is reliable.
  last_input()[WEBKIT_WEB_VIEW(widget)] = g_get_monotonic_time();
  // FALSE lets the event go on to the view, which still has to handle it.
  return FALSE;
}

// The view is already being destroyed, so its address serves only as a key. Left in place, the
// entry could pass an old press time to a new view at the same address.
void on_view_gone(gpointer, GObject* view) { last_input().erase(reinterpret_cast<WebKitWebView*>(view)); }

std::filesystem::path download_dir() {
  const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  // GLib returns null when no download directory is configured.
  std::filesystem::path dir = xdg && *xdg ? std::filesystem::path(xdg) : std::filesystem::path(g_get_home_dir()) / "Downloads";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return dir;
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  WebKitURIResponse* response = webkit_download_get_response(download);
  const char* mime = response ? webkit_uri_response_get_mime_type(response) : nullptr;
  // Stays empty when the download has no view or the view has had no press yet, and that is
  // refused.
  std::optional<std::chrono::microseconds> since;
  if (WebKitWebView* view = webkit_download_get_web_view(download)) {
    auto it = last_input().find(view);
    if (it != last_input().end()) since = std::chrono::microseconds(g_get_monotonic_time() - it->second);
  }
  if (std::string why = download_refusal(mime ? mime : "", since); !why.empty()) {
    std::fprintf(stderr, "download refused: %s\n", why.c_str());
    webkit_download_cancel(download);
    return TRUE;
  }
  auto target = download_target(download_dir(), suggested ? suggested : "");
  webkit_download_set_destination(download, target.c_str());
  return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  // Backs up the search for a free name: a file that appears between that search and the write is
  // not replaced.
  webkit_download_set_allow_overwrite(download, FALSE);
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
}

}  // namespace

void watch_user_input(WebKitWebView* view) {
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_input), nullptr);
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_input), nullptr);
  g_object_weak_ref(G_OBJECT(view), on_view_gone, nullptr);
}

bool is_page_download(const char* uri, const char* origin) {
  return uri && g_str_has_prefix(uri, "blob:") && g_str_has_prefix(uri + 5, origin);
}

std::string download_refusal(std::string_view mime, std::optional<std::chrono::microseconds> since_input) {
  if (mime != "image/png") return "only PNG pictures are saved, not " + std::string(mime.empty() ? "this file" : mime);
  // An age of exactly ten seconds still passes.
  if (!since_input || *since_input < std::chrono::microseconds(0) || *since_input > kDownloadAfterInput)
    return "the page did not start it in answer to the user";
  return "";
}

std::filesystem::path download_target(const std::filesystem::path& dir, const std::string& suggested) {
  // Dropping the folders keeps the result inside `dir`: "../a/cat.png" becomes "cat.png", and "a/"
  // becomes empty.
  std::string name = std::filesystem::path(suggested).filename().string();
  if (name == "." || name == ".." || name.empty()) name = "download";
  std::string ext = std::filesystem::path(name).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Another extension is kept in front: "cat.jpg" becomes "cat.jpg.png".
  if (ext != ".png") name += ".png";
  std::filesystem::path stem = std::filesystem::path(name).stem();
  ext = std::filesystem::path(name).extension().string();
  std::filesystem::path target = dir / name;
  std::error_code ec;
  // If "cat.PNG" exists, "cat (1).PNG" is tried next, up to number 9999. An error while checking
  // counts as not existing and ends the search.
  for (int n = 1; std::filesystem::exists(target, ec) && n < 10000; ++n)
    target = dir / (stem.string() + " (" + std::to_string(n) + ")" + ext);
  return target;
}

void attach_downloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace shell::gtk
