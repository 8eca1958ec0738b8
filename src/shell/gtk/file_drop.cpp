/*
 * Handles drags of files over a web view and reports them as JSON messages, leaving other drags to
 * the view. Motion reports "enter" once, a leave is held back briefly, and a drop first asks for
 * the data and reports "drop" when it arrives. The four signal handlers share one DropState per
 * view, which the view owns. The received address list is turned into paths of existing local
 * files before it is reported.
 */
#include "shell/gtk/file_drop.hpp"

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/utf8.hpp"

namespace shell::gtk {

namespace {

// Returns -1 for a character that is not a hex digit, so the caller can refuse the address.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The path of a local "file:" address, or none.
std::optional<std::string> local_path(std::string_view uri) {
  constexpr std::string_view scheme = "file://";
  if (uri.size() < scheme.size()) return std::nullopt;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(uri[i])) != scheme[i]) return std::nullopt;
  }
  uri.remove_prefix(scheme.size());
  std::size_t slash = uri.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view host = uri.substr(0, slash);
  if (!host.empty() && host != "localhost") return std::nullopt;
  std::string_view rest = uri.substr(slash);
  // A raw "?" or "#" would begin a query or fragment; as part of a file name they arrive encoded,
  // as %3F and %23.
  if (rest.find_first_of("?#") != std::string_view::npos) return std::nullopt;
  std::string path;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      path += rest[i];
      continue;
    }
    // Two digits must follow the percent sign: in "/a%4" it is at index 2 of 4 characters, and 2 +
    // 2 is not below 4. For "%20" the digits 2 and 0 give 32, a space.
    if (i + 2 >= rest.size()) return std::nullopt;
    int hi = hex_value(rest[i + 1]), lo = hex_value(rest[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    char c = static_cast<char>(hi * 16 + lo);
    // A zero byte would end the path early wherever it is used as a C string.
    if (c == '\0') return std::nullopt;
    path += c;
    i += 2;
  }
  return path;
}

// Belongs to the view it is attached to. The handlers and the leave timer hold plain pointers to
// it.
struct DropState {
  std::function<void(const Json&)> emit;
  bool inside = false;        // a file drag is over the view
  bool dropping = false;      // its data was asked for
  guint leave_timer = 0;      // a "leave" that a drop may still follow
};

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

bool offers_files(GdkDragContext* context) {
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next) {
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list_atom()) return true;
  }
  return false;
}

void send(DropState& s, const char* type, std::vector<std::string> paths = {}) {
  s.emit(Json{{"type", type}, {"paths", std::move(paths)}});
}

// Zeroing the id matters: removing a source that has already gone makes GLib complain.
void cancel_leave(DropState& s) {
  if (s.leave_timer) g_source_remove(s.leave_timer);
  s.leave_timer = 0;
}

gboolean on_motion(GtkWidget* view, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  auto& s = *static_cast<DropState*>(data);
  if (!offers_files(context)) return FALSE;
  // Handlers connected to the view run before its own default one, so stopping the emission here
  // keeps the drag from the page.
  g_signal_stop_emission_by_name(view, "drag-motion");
  // Motion soon after a leave continues the same drag, so neither "leave" nor a second "enter" is
  // sent.
  cancel_leave(s);
  if (!s.inside) {
    s.inside = true;
    send(s, "enter");
  }
  // The view's own handler no longer answers the drag source, so the accepted action is given
  // here.
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

void on_leave(GtkWidget* view, GdkDragContext* context, guint, gpointer data) {
  auto& s = *static_cast<DropState*>(data);
  if (!s.inside || !offers_files(context)) return;
  g_signal_stop_emission_by_name(view, "drag-leave");
  // GTK sends "drag-leave" before "drag-drop" too: report it only when no drop follows.
  cancel_leave(s);
  s.leave_timer = g_timeout_add(
      150,
      [](gpointer d) -> gboolean {
        auto& st = *static_cast<DropState*>(d);
        // Cleared first, because returning G_SOURCE_REMOVE ends this source and its id must not be
        // removed again.
        st.leave_timer = 0;
        // While the data of a drop is awaited, the drag ends with "drop" instead of "leave".
        if (st.inside && !st.dropping) {
          st.inside = false;
          send(st, "leave");
        }
        return G_SOURCE_REMOVE;
      },
      &s);
}

gboolean on_drop(GtkWidget* view, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  auto& s = *static_cast<DropState*>(data);
  if (!offers_files(context)) return FALSE;
  g_signal_stop_emission_by_name(view, "drag-drop");
  cancel_leave(s);
  // Set before the data is requested, so that on_data can tell its own answer from data meant for
  // the page.
  s.dropping = true;
  gtk_drag_get_data(view, context, uri_list_atom(), time);
  return TRUE;
}

void on_data(GtkWidget* view, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint, guint time,
             gpointer data) {
  auto& s = *static_cast<DropState*>(data);
  if (!s.dropping) return;
  g_signal_stop_emission_by_name(view, "drag-data-received");
  s.dropping = false;
  s.inside = false;
  std::vector<std::string> paths;
  const guchar* bytes = gtk_selection_data_get_data(selection);
  gint length = gtk_selection_data_get_length(selection);
  if (bytes && length > 0) {
    paths = local_file_paths(std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)));
  }
  // Taken before the paths are moved away. It tells the drag source whether the drop succeeded;
  // the FALSE after it says that the source should not delete its data.
  bool any = !paths.empty();
  send(s, "drop", std::move(paths));
  gtk_drag_finish(context, any, FALSE, time);
}

}  // namespace

std::vector<std::string> local_file_paths(std::string_view uri_list) {
  std::vector<std::string> out;
  while (!uri_list.empty()) {
    std::size_t end = uri_list.find('\n');
    // Lines normally end in CR LF: the split is at LF and the CR is trimmed below. A last line
    // without LF is taken whole, since substr accepts npos as a length.
    std::string_view line = uri_list.substr(0, end);
    uri_list.remove_prefix(end == std::string_view::npos ? uri_list.size() : end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\0')) line.remove_suffix(1);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    if (line.empty() || line.front() == '#') continue;
    std::optional<std::string> path = local_path(line);
    // The page gets paths as JSON text: one that is not UTF-8 could not be handed back intact.
    if (!path || platform::utf8::lossy(*path) != *path) continue;
    std::error_code ec;
    // With an error code, a missing or unreadable path gives false instead of throwing.
    if (std::filesystem::is_regular_file(*path, ec)) out.push_back(std::move(*path));
  }
  return out;
}

void attach_file_drop(WebKitWebView* view, std::function<void(const Json&)> emit) {
  auto* state = new DropState{std::move(emit)};
  // The view frees the state when it is destroyed, and a pending leave timer must go first or it
  // would fire on freed memory. Attach once per view: setting the same key again frees the earlier
  // state while its handlers still point to it.
  g_object_set_data_full(G_OBJECT(view), "lettrick-file-drop", state, [](gpointer p) {
    auto* s = static_cast<DropState*>(p);
    cancel_leave(*s);
    delete s;
  });
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), state);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), state);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), state);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), state);
}

}  // namespace shell::gtk
