/*
 * Decides whether an address from a page may be opened, and with which program, then starts that
 * program and reports how it went. The decision comes first and starts nothing: it yields either
 * an argument list or a reason for refusal. Only a list without an error goes on to the launcher,
 * which answers through a callback, usually later from the main loop. Showing a file in its folder
 * first asks a file manager over the session bus and falls back to the same launcher when there is
 * no bus or the call fails.
 */
#include "shell/plugins/opener.hpp"

#include <gio/gio.h>
#include <glib.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "shell/gtk/shell.hpp"
#include "shell/plugins/util.hpp"

namespace shell::plugins {

namespace {

// Settings pages the pages ask for, by their "ms-settings:" name, and the programs that show the
// matching page on a Linux desktop, best first.
struct SettingsPage {
  const char* name;
  // Each entry is a full argument list with the program first, so none may be empty: the lookup
  // reads its front.
  std::vector<std::vector<std::string>> candidates;
};

const std::vector<SettingsPage>& settings_pages() {
  static const std::vector<SettingsPage> pages = {
      {"privacy-microphone",
       {{"gnome-control-center", "sound"}, {"systemsettings", "kcm_pulseaudio"}, {"pavucontrol", "--tab=4"}}},
      {"sound", {{"gnome-control-center", "sound"}, {"systemsettings", "kcm_pulseaudio"}, {"pavucontrol"}}},
  };
  return pages;
}

// The cast to unsigned char matters: std::tolower is undefined for negative values, which bytes
// above 0x7f would be as plain char.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The scheme of an absolute address (RFC 3986), lower-cased, or "".
std::string scheme_of(const std::string& url) {
  auto colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return "";
  if (!std::isalpha(static_cast<unsigned char>(url[0]))) return "";
  for (size_t i = 1; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(url[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return "";
  }
  return lower(url.substr(0, colon));
}

// The address is a single argument and no shell is involved, so characters such as "&" or ";" have
// no special effect. Both callers pass a text that starts with a letter or "/", so it is not
// mistaken for an option.
std::vector<std::string> url_opener(const std::string& url) {
  if (program_on_path("xdg-open")) return {"xdg-open", url};
  return {"gio", "open", url};
}

}  // namespace

bool program_on_path(const std::string& program) {
  gchar* found = g_find_program_in_path(program.c_str());
  bool ok = found != nullptr;
  g_free(found);
  return ok;
}

// The pattern must cover the whole text, and "*" stands for any run of characters, also an empty
// one. Take "a*c" and "abcc": the star first matches nothing, then grows over "b"; the "c" after
// it fits too early, with text left over, so the star grows to "bc" and the last "c" completes the
// match.
bool glob_match(const std::string& pattern, const std::string& text) {
  // Iterative wildcard match with back-tracking to the last "*".
  size_t p = 0, t = 0, star = std::string::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      // Remembers where the star stands and where its run begins. Only the latest star is needed,
      // since growing an earlier one could not find a match that this one misses.
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string::npos) {
      // Mismatch after a star: let it take one more character and retry the pattern just behind
      // it.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The text is used up, so whatever pattern remains must have been stars alone.
  return p == pattern.size();
}

// Rebuilds the query without the fields that would attach local files:
// "mailto:x?subject=Hi&attach=f" becomes "mailto:x?subject=Hi". Kept fields stay exactly as
// written, and the "?" goes when none is left.
std::string mailto_without_attachments(const std::string& url) {
  auto q = url.find('?');
  if (q == std::string::npos) return url;
  std::string kept;
  size_t start = q + 1;
  while (start <= url.size()) {
    // Without a further "&" the field runs to the end of the text; `start` then moves past the end
    // and stops the loop.
    size_t end = std::min(url.find('&', start), url.size());
    std::string pair = url.substr(start, end - start);
    // Names are compared after decoding and in lower case, so "%61ttach" and "Attach" are found as
    // well.
    gchar* name = g_uri_unescape_string(pair.substr(0, pair.find('=')).c_str(), nullptr);
    const bool decoded = name != nullptr;
    std::string n = lower(decoded ? name : "");
    g_free(name);
    // A name that does not decode cleanly is dropped too: it cannot be told apart from "attach".
    bool attachment = n == "attach" || n == "attachment" || !decoded;
    if (!pair.empty() && !attachment) kept += (kept.empty() ? "" : "&") + pair;
    start = end + 1;
  }
  return url.substr(0, q) + (kept.empty() ? "" : "?" + kept);
}

// Three gates in order: the text must be an absolute address without blanks or control characters,
// the scope must cover it, and its scheme must have a branch below. A broad scope pattern alone
// therefore does not open further schemes. `installed` is asked only about settings programs; the
// choice of the general opener looks at the real PATH.
OpenPlan plan_open_url(const std::string& url, const std::vector<std::string>& scope, const ProgramLookup& installed) {
  if (url.empty()) return {{}, "No address to open"};
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return {{}, "The address contains spaces or control characters"};
  std::string scheme = scheme_of(url);
  if (scheme.empty()) return {{}, "Not an absolute address: " + url};
  // Scope patterns name schemes in lower case; compare with a lower-cased scheme.
  std::string normalized = scheme + url.substr(scheme.size());
  bool in_scope = std::any_of(scope.begin(), scope.end(),
                              [&](const std::string& p) { return glob_match(p, normalized); });
  if (!in_scope) return {{}, "Opening " + scheme + ": addresses is not allowed"};

  std::string rest = url.substr(scheme.size() + 1);
  if (scheme == "http" || scheme == "https") {
    GError* err = nullptr;
    GUri* uri = g_uri_parse(normalized.c_str(), G_URI_FLAGS_NONE, &err);
    if (!uri) {
      std::string text = "Not a valid web address: " + std::string(err->message);
      g_error_free(err);
      return {{}, text};
    }
    const char* host = g_uri_get_host(uri);
    // The host text belongs to `uri`, so it is examined before the release.
    bool has_host = host && *host;
    g_uri_unref(uri);
    if (!has_host) return {{}, "Not a valid web address: it names no host"};
    return {url_opener(normalized), ""};
  }
  if (scheme == "mailto" || scheme == "tel") {
    if (rest.empty()) return {{}, "The " + scheme + ": address is empty"};
    return {url_opener(scheme == "mailto" ? mailto_without_attachments(normalized) : normalized), ""};
  }
  if (scheme == "ms-settings") {
    // Anything from "?" or "#" on is ignored: "ms-settings:Sound?x" looks up "sound".
    std::string page = lower(rest.substr(0, rest.find_first_of("?#")));
    for (const auto& p : settings_pages()) {
      if (page != p.name) continue;
      // The first installed program wins. The arguments come from the table; nothing of the
      // address is passed on.
      for (const auto& argv : p.candidates)
        if (installed(argv.front())) return {argv, ""};
      return {{}, "No settings program for this page is installed on this desktop"};
    }
    return {{}, "This settings page has no counterpart on this desktop: " + rest};
  }
  return {{}, "Opening " + scheme + ": addresses is not allowed"};
}

// Needs a non-empty argument list. `done` is called exactly once: at once when the program cannot
// be started, otherwise from the main loop, which has to be running.
void run_opener(const std::vector<std::string>& argv, std::function<void(std::string error)> done) {
  std::vector<gchar*> cargv;
  // These pointers borrow the strings in `argv`; the closing null marks the end of the list for
  // the spawn call.
  for (const auto& a : argv) cargv.push_back(const_cast<gchar*>(a.c_str()));
  cargv.push_back(nullptr);
  GPid pid = 0;
  GError* err = nullptr;
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib would collect the child itself, and the watch below
  // could not learn its exit status.
  auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                        G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDIN_FROM_DEV_NULL);
  if (!g_spawn_async(nullptr, cargv.data(), nullptr, flags, nullptr, nullptr, &pid, &err)) {
    std::string text = "Could not start " + argv.front() + ": " + err->message;
    g_error_free(err);
    done(text);
    return;
  }
  // The opener usually hands the address over and ends at once; a failure shows as a non-zero exit.
  // One still running after a while has started the program: that counts as opened.
  struct Wait {
    std::function<void(std::string)> done;
    std::string program;
    guint timer = 0;
    bool answered = false;
  };
  // Shared by the timer and the child watch, and freed by the watch alone. The timer must not free
  // it, because the child may end long after the timer has fired.
  auto* wait = new Wait{std::move(done), argv.front()};
  wait->timer = g_timeout_add(
      2500,
      [](gpointer data) -> gboolean {
        auto* w = static_cast<Wait*>(data);
        // Returning G_SOURCE_REMOVE ends this source, so its id is cleared to keep the watch from
        // removing it a second time.
        w->timer = 0;
        w->answered = true;
        w->done("");
        return G_SOURCE_REMOVE;
      },
      wait);
  g_child_watch_add(pid, [](GPid child, gint status, gpointer data) {
    auto* w = static_cast<Wait*>(data);
    g_spawn_close_pid(child);
    // The program ended before the timer fired; left in place, the timer would later use the freed
    // `Wait`.
    if (w->timer) g_source_remove(w->timer);
    // After the timer has answered, the exit status no longer matters, even when it is a failure.
    if (!w->answered) {
      GError* err = nullptr;
      if (g_spawn_check_wait_status(status, &err)) {
        w->done("");
      } else {
        w->done(w->program + " could not open it: " + err->message);
        g_error_free(err);
      }
    }
    delete w;
  }, wait);
}

namespace {

// Opens the folder itself when the path is one, otherwise the folder that contains it; the item is
// not selected.
void reveal_with_opener(const std::filesystem::path& path, Respond respond) {
  std::filesystem::path folder = std::filesystem::is_directory(path) ? path : path.parent_path();
  run_opener(url_opener(folder.string()),
             [respond](std::string error) { respond(error.empty() ? Reply::null() : Reply::error(error)); });
}

}  // namespace

Plugin opener_plugin() {
  Plugin p{"opener", {}};
  p.commands["open_url"] = [](GtkShell& shell, PluginCall call, Respond respond) {
    auto url = text_arg(call.args, "url");
    if (!url) return respond(Reply::error("open_url needs the address to open"));
    OpenPlan plan = plan_open_url(*url, shell.config().opener_scope);
    if (!plan.error.empty()) return respond(Reply::error(plan.error));
    run_opener(plan.argv, [respond](std::string error) {
      respond(error.empty() ? Reply::null() : Reply::error(error));
    });
  };
  p.commands["reveal_item_in_dir"] = [](GtkShell&, PluginCall call, Respond respond) {
    auto text = text_arg(call.args, "path");
    if (!text || text->empty()) return respond(Reply::error("reveal_item_in_dir needs a path"));
    std::filesystem::path path(*text);
    if (!path.is_absolute()) return respond(Reply::error("The path must be absolute: " + *text));
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return respond(Reply::error("No such file or folder: " + *text));
    // A file manager on the bus selects the item in its folder; without one the folder is opened.
    GFile* file = g_file_new_for_path(path.c_str());
    // The file manager interface takes URIs, and GIO escapes characters such as spaces that a
    // plain path may contain.
    gchar* uri = g_file_get_uri(file);
    g_object_unref(file);
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&items, "s", uri);
    g_free(uri);
    // Carries the path and the responder to the asynchronous reply, which arrives after this
    // command has returned.
    struct Ask {
      std::filesystem::path path;
      Respond respond;
    };
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) {
      // No call will consume the builder on this path, so its contents are released here.
      g_variant_builder_clear(&items);
      return reveal_with_opener(path, respond);
    }
    g_dbus_connection_call(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(ass)", &items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
          // Takes ownership back, so the request is freed whichever way the reply goes.
          std::unique_ptr<Ask> ask(static_cast<Ask*>(data));
          GVariant* out = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, nullptr);
          if (out) {
            g_variant_unref(out);
            ask->respond(Reply::null());
          } else {
            reveal_with_opener(ask->path, ask->respond);
          }
        },
        new Ask{path, respond});
    // The pending call holds its own reference to the connection, so this one can be dropped right
    // away.
    g_object_unref(bus);
  };
  return p;
}

}  // namespace shell::plugins
