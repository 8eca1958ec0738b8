#include "shell/gtk/downloads.hpp"

#include <system_error>

namespace shell::gtk {
namespace {

std::filesystem::path download_dir() {
  const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  std::filesystem::path dir = xdg && *xdg ? std::filesystem::path(xdg) : std::filesystem::path(g_get_home_dir()) / "Downloads";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return dir;
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  auto target = download_target(download_dir(), suggested ? suggested : "");
  webkit_download_set_destination(download, target.c_str());
  return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  webkit_download_set_allow_overwrite(download, FALSE);
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
}

}  // namespace

bool is_page_download(const char* uri, const char* origin) {
  return uri && g_str_has_prefix(uri, "blob:") && g_str_has_prefix(uri + 5, origin);
}

std::filesystem::path download_target(const std::filesystem::path& dir, const std::string& suggested) {
  std::string name = std::filesystem::path(suggested).filename().string();
  if (name == "." || name == ".." || name.empty()) name = "download";
  std::filesystem::path stem = std::filesystem::path(name).stem();
  std::string ext = std::filesystem::path(name).extension().string();
  std::filesystem::path target = dir / name;
  std::error_code ec;
  for (int n = 1; std::filesystem::exists(target, ec) && n < 10000; ++n)
    target = dir / (stem.string() + " (" + std::to_string(n) + ")" + ext);
  return target;
}

void attach_downloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace shell::gtk
