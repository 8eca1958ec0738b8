#include "shell/plugins/dialog.hpp"

#include <gtk/gtk.h>

#include <filesystem>
#include <map>

#include "shell/gtk/shell.hpp"
#include "shell/plugins/util.hpp"

namespace shell::plugins {

bool parse_filters(const Json& args, std::vector<FileFilter>& filters, std::string& error) {
  filters.clear();
  auto it = args.find("filters");
  if (it == args.end() || it->is_null()) return true;
  if (!it->is_array()) {
    error = "filters must be a list of {name, extensions}";
    return false;
  }
  for (const auto& f : *it) {
    if (!f.is_object() || !f.contains("extensions") || !f["extensions"].is_array()) {
      error = "Each filter needs a name and a list of extensions";
      return false;
    }
    FileFilter filter;
    if (f.contains("name") && f["name"].is_string()) filter.name = f["name"].get<std::string>();
    for (const auto& e : f["extensions"]) {
      if (!e.is_string()) {
        error = "A filter's extensions must be texts";
        return false;
      }
      std::string ext = e.get<std::string>();
      while (!ext.empty() && ext.front() == '.') ext.erase(ext.begin());
      if (ext.empty() || ext.find('/') != std::string::npos) {
        error = "Not a file extension: \"" + e.get<std::string>() + "\"";
        return false;
      }
      filter.extensions.push_back(ext);
    }
    if (filter.name.empty()) filter.name = filter.extensions.empty() ? "Files" : filter.extensions.front();
    filters.push_back(std::move(filter));
  }
  return true;
}

std::string extension_pattern(const std::string& extension) {
  if (extension == "*") return "*";
  std::string p = "*.";
  for (unsigned char c : extension) {
    if (std::isalpha(c)) {
      p += '[';
      p += static_cast<char>(std::tolower(c));
      p += static_cast<char>(std::toupper(c));
      p += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      p += '[';
      p += static_cast<char>(c);
      p += ']';
    } else {
      p += static_cast<char>(c);
    }
  }
  return p;
}

std::string with_default_extension(const std::string& path, const std::vector<std::string>& extensions) {
  const std::string* first = nullptr;
  for (const auto& e : extensions)
    if (e != "*" && !e.empty()) {
      first = &e;
      break;
    }
  if (!first) return path;
  auto slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  while (!name.empty() && name.back() == '.') name.pop_back();  // "notes." is "notes"
  if (name.empty()) return path;
  auto dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) return path;  // has an extension (a leading dot does not count)
  return dir + name + "." + *first;
}

std::string start_folder(const std::string& last, const std::string& known, const std::string& home) {
  std::error_code ec;
  for (const std::string* f : {&last, &known})
    if (!f->empty() && std::filesystem::is_directory(*f, ec)) return *f;
  return home;
}

namespace {

// The folder last chosen from, per start: the "startIn" name ("" for none), main thread only.
std::map<std::string, std::string>& last_folders() {
  static std::map<std::string, std::string> folders;
  return folders;
}

std::string known_folder(const std::string& name) {
  static const std::map<std::string, GUserDirectory> names = {
      {"music", G_USER_DIRECTORY_MUSIC},         {"documents", G_USER_DIRECTORY_DOCUMENTS},
      {"downloads", G_USER_DIRECTORY_DOWNLOAD},  {"pictures", G_USER_DIRECTORY_PICTURES},
      {"videos", G_USER_DIRECTORY_VIDEOS},       {"desktop", G_USER_DIRECTORY_DESKTOP},
  };
  auto it = names.find(name);
  if (it == names.end()) return "";
  const char* dir = g_get_user_special_dir(it->second);
  // Unset XDG folders fall back to home itself, which is no better than home.
  return dir && std::string(dir) != g_get_home_dir() ? dir : "";
}

struct Chooser {
  Respond respond;
  bool save = false;
  std::string start;  // the "startIn" name
  std::vector<FileFilter> filters;
  std::vector<GtkFileFilter*> gtk_filters;  // owned by the dialog
  std::string pending;                      // save: the path waiting for the replace question
  bool answered = false;
};

std::vector<std::string> selected_extensions(GtkFileChooser* chooser, const Chooser& c) {
  GtkFileFilter* current = gtk_file_chooser_get_filter(chooser);
  for (size_t i = 0; i < c.gtk_filters.size(); ++i)
    if (c.gtk_filters[i] == current) return c.filters[i].extensions;
  return c.filters.empty() ? std::vector<std::string>{} : c.filters.front().extensions;
}

void finish(GtkWidget* dialog, Chooser* c, Json answer) {
  c->answered = true;
  if (answer.is_string())
    last_folders()[c->start] = std::filesystem::path(answer.get<std::string>()).parent_path().string();
  c->respond(Reply::json(std::move(answer)));
  gtk_widget_destroy(dialog);
}

void on_replace_answer(GtkDialog* question, gint response, gpointer data) {
  auto* chooser = GTK_WIDGET(gtk_window_get_transient_for(GTK_WINDOW(question)));
  auto* c = static_cast<Chooser*>(data);
  gtk_widget_destroy(GTK_WIDGET(question));
  if (response == GTK_RESPONSE_ACCEPT) finish(chooser, c, c->pending);
  // Otherwise the chooser stays open for another name.
}

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* c = static_cast<Chooser*>(data);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  if (response != GTK_RESPONSE_ACCEPT) return finish(GTK_WIDGET(dialog), c, nullptr);
  gchar* name = gtk_file_chooser_get_filename(chooser);
  if (!name) return finish(GTK_WIDGET(dialog), c, nullptr);
  std::string path = name;
  g_free(name);
  if (!c->save) return finish(GTK_WIDGET(dialog), c, path);
  std::string final_path = with_default_extension(path, selected_extensions(chooser, *c));
  std::error_code ec;
  if (final_path == path || !std::filesystem::exists(final_path, ec)) return finish(GTK_WIDGET(dialog), c, final_path);
  // The chooser asked about the typed name only; the name with its extension exists: ask again.
  c->pending = final_path;
  std::string base = std::filesystem::path(final_path).filename().string();
  GtkWidget* q = gtk_message_dialog_new(GTK_WINDOW(dialog), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                        GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
                                        "A file named “%s” already exists. Do you want to replace it?", base.c_str());
  gtk_window_set_title(GTK_WINDOW(q), "Replace the file?");
  gtk_dialog_add_buttons(GTK_DIALOG(q), "_Cancel", GTK_RESPONSE_CANCEL, "_Replace", GTK_RESPONSE_ACCEPT, nullptr);
  g_signal_connect(q, "response", G_CALLBACK(on_replace_answer), c);
  gtk_widget_show(q);
}

// Returns whether `given` named the folder to start in.
bool set_default_path(GtkFileChooser* chooser, const std::string& given, bool save) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path path(given);
  if (path.is_relative() && given.find('/') == std::string::npos) {
    if (save) gtk_file_chooser_set_current_name(chooser, given.c_str());
    return false;
  }
  if (fs::is_directory(path, ec)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    return true;
  }
  bool folder = fs::is_directory(path.parent_path(), ec);
  if (folder) gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
  if (save) gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
  else if (fs::exists(path, ec)) gtk_file_chooser_set_filename(chooser, path.c_str());
  return folder;
}

PluginCommand chooser_command(bool save) {
  return [save](GtkShell& shell, PluginCall call, Respond respond) {
    auto* c = new Chooser{std::move(respond), save, text_arg(call.args, "startIn").value_or(""), {}, {}, {}};
    std::string error;
    if (!parse_filters(call.args, c->filters, error)) {
      c->respond(Reply::error(error));
      delete c;
      return;
    }
    std::string title = text_arg(call.args, "title").value_or(save ? "Save as" : "Open a file");
    GtkWindow* parent = shell.gtk_window(call.window);
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        title.c_str(), parent, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
        GTK_RESPONSE_CANCEL, save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_select_multiple(chooser, FALSE);
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    for (const auto& f : c->filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.name.c_str());
      for (const auto& e : f.extensions) gtk_file_filter_add_pattern(filter, extension_pattern(e).c_str());
      gtk_file_chooser_add_filter(chooser, filter);
      c->gtk_filters.push_back(filter);
    }
    bool placed = false;
    if (auto given = text_arg(call.args, "defaultPath"); given && !given->empty())
      placed = set_default_path(chooser, *given, save);
    // Never the chooser's own start (an empty "Recent" view, or the process's working folder).
    if (!placed) {
      auto last = last_folders().find(c->start);
      auto folder = start_folder(last == last_folders().end() ? "" : last->second, known_folder(c->start), g_get_home_dir());
      gtk_file_chooser_set_current_folder(chooser, folder.c_str());
    }
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), c);
    g_signal_connect_swapped(dialog, "destroy", G_CALLBACK(+[](gpointer data) {
      auto* chooser = static_cast<Chooser*>(data);
      if (!chooser->answered) chooser->respond(Reply::json(nullptr));  // closed without an answer
      delete chooser;
    }), c);
    gtk_widget_show(dialog);
    gtk_window_present(GTK_WINDOW(dialog));
  };
}

}  // namespace

Plugin dialog_plugin() {
  Plugin p{"dialog", {}};
  p.commands["open"] = chooser_command(false);
  p.commands["save"] = chooser_command(true);
  return p;
}

}  // namespace shell::plugins
