/*
 * Closes the windows and web context at exit, then alternates between draining the main context
 * and counting WebKit children in /proc until none runs or the deadline passes. The child list is
 * read afresh on each pass, so nothing is remembered between polls.
 */
#include "shell/gtk/storage_flush.hpp"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace shell::gtk {

namespace {

struct Child {
  pid_t pid;
  bool running;
};

// Our child processes that WebKit started ("WebKitNetworkProcess", "WebKitWebProcess", ...),
// from /proc: a zombie counts as ended.
std::vector<Child> webkit_children() {
  std::vector<Child> out;
  DIR* proc = opendir("/proc");
  if (!proc) return out;
  const pid_t self = getpid();
  while (dirent* e = readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end) continue;
    std::ifstream f(std::string("/proc/") + e->d_name + "/stat");
    std::string stat((std::istreambuf_iterator<char>(f)), {});
    auto open = stat.find('('), close = stat.rfind(')');
    // A stat line reads "pid (name) state ppid ...", and the name may itself hold spaces or
    // brackets, hence the last ')'. In "812 (WebKitNetworkPr) S 640 1", close + 2 is 'S' and close
    // + 4 starts 640. The kernel cuts names to 15 characters, so the code compares a prefix.
    if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size()) continue;
    char state = stat[close + 2];
    long ppid = std::strtol(stat.c_str() + close + 4, nullptr, 10);
    if (ppid != self || stat.compare(open + 1, 6, "WebKit") != 0) continue;
    out.push_back({static_cast<pid_t>(pid), state != 'Z' && state != 'X'});
  }
  closedir(proc);
  return out;
}

bool any_running(const std::vector<Child>& children) {
  for (const Child& c : children)
    if (c.running) return true;
  return false;
}

}  // namespace

bool release_web_pages(std::vector<GtkWidget*> toplevels, WebKitWebContext* context, std::chrono::milliseconds bound) {
  for (GtkWidget* w : toplevels)
    if (w) gtk_widget_destroy(w);
  // Gives up the caller's reference, so the caller must not use the context afterwards.
  if (context) g_object_unref(context);
  const gint64 deadline = g_get_monotonic_time() + std::chrono::duration_cast<std::chrono::microseconds>(bound).count();
  for (;;) {
    // WebKit hears its processes end, and reaps them, on the main context.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    // Checked before the deadline, so even a zero bound gets one full pass.
    if (!any_running(webkit_children())) return true;
    if (g_get_monotonic_time() >= deadline) return false;
    g_usleep(5000);
  }
}

}  // namespace shell::gtk
