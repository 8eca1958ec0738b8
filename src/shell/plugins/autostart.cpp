/*
 * Lets pages switch starting at login on and off by writing, removing and reading a desktop entry
 * in the user's autostart folder. Enabling builds the entry's text from the configuration and the
 * running program's path, and replaces the file through a rename. The state is not cached: each
 * query reads the file again, so changes made by desktop tools count too. The path depends on the
 * application identifier, so enabling twice rewrites one file.
 */
#include "shell/plugins/autostart.hpp"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "shell/gtk/shell.hpp"

namespace shell::plugins {

// Escapes one argument for an Exec line, in the reverse of the order a reader undoes it: quoting
// first, then field codes and string escapes. For a$b the first pass gives "a\$b" with its quotes
// and the second doubles the backslash, giving "a\\$b". An argument such as 50% needs no quotes
// and becomes 50%%.
std::string exec_argument(const std::string& arg) {
  static const char* reserved = " \t\n\"'\\><~|&;$*?#()`";
  // An empty argument is quoted as well, or it would vanish between the spaces.
  bool quote = arg.empty() || arg.find_first_of(reserved) != std::string::npos;
  std::string quoted;
  if (quote) quoted.push_back('"');
  for (char c : arg) {
    // These four keep a special meaning inside double quotes; the other reserved characters need
    // just the quotes.
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted.push_back('\\');
    quoted.push_back(c);
  }
  if (quote) quoted.push_back('"');
  // Field codes, then the escapes of a string value (applied before the quoting is read).
  std::string out;
  for (char c : quoted) {
    switch (c) {
      case '%': out += "%%"; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string autostart_entry(const std::string& name, const std::string& icon, const std::filesystem::path& program,
                            const std::vector<std::string>& args) {
  std::string exec = exec_argument(program.string());
  for (const auto& a : args) exec += " " + exec_argument(a);
  // A line break in a name would start a new line in the entry, which could be read as another
  // key. "A\nHidden=true" becomes the single value "A Hidden=true".
  auto one_line = [](const std::string& text) {
    std::string out;
    for (char c : text) out += (c == '\n' || c == '\r') ? ' ' : c;
    return out;
  };
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.0\n"
         "Name=" + one_line(name) + "\n"
         "Icon=" + one_line(icon) + "\n"
         "Exec=" + exec + "\n"
         "Terminal=false\n"
         "StartupNotify=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

// Tells whether an entry really starts the program, as a file may exist and still be switched off.
// Text that does not parse or lacks the main group counts as inactive.
bool autostart_entry_active(const std::string& text) {
  GKeyFile* file = g_key_file_new();
  bool active = g_key_file_load_from_data(file, text.data(), text.size(), G_KEY_FILE_NONE, nullptr) &&
                g_key_file_has_group(file, "Desktop Entry");
  // Gives the default for a key that is missing or holds no valid boolean.
  auto flag = [&](const char* key, bool absent) {
    GError* error = nullptr;
    bool value = g_key_file_get_boolean(file, "Desktop Entry", key, &error);
    if (error) {
      g_error_free(error);
      return absent;
    }
    return value;
  };
  // Either key can turn an entry off: Hidden=true or X-GNOME-Autostart-enabled=false. With neither
  // present it is active. The flags are not read if loading failed.
  active = active && !flag("Hidden", false) && flag("X-GNOME-Autostart-enabled", true);
  g_key_file_free(file);
  return active;
}

std::filesystem::path autostart_path(const std::filesystem::path& config_dir, const std::string& identifier) {
  return config_dir / "autostart" / (identifier + ".desktop");
}

namespace {

std::filesystem::path entry_path(GtkShell& shell) {
  // Read the variable afresh: GLib keeps the first answer of g_get_user_config_dir.
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative or empty XDG_CONFIG_HOME is passed over in favour of GLib's answer.
  std::filesystem::path dir = xdg && *xdg == '/' ? std::filesystem::path(xdg) : std::filesystem::path(g_get_user_config_dir());
  return autostart_path(dir, shell.config().identifier);
}

// Writes the whole file through a temporary file and a rename. Returns "" or the error.
std::string write_file(const std::filesystem::path& path, const std::string& text) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return "Could not create " + path.parent_path().string() + ": " + ec.message();
  std::filesystem::path tmp = path;
  // The temporary file sits beside the target because a rename replaces a file in one step just
  // within one filesystem. A reader sees the old entry or the new one, not a half-written mix.
  tmp += ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return "Could not write " + path.string() + ": " + std::strerror(errno);
  size_t done = 0;
  // write may take fewer bytes than asked, so the loop continues from what is done; a call
  // interrupted by a signal is repeated.
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Kept before close and unlink, which may overwrite errno.
      std::string e = std::strerror(errno);
      ::close(fd);
      ::unlink(tmp.c_str());
      return "Could not write " + path.string() + ": " + e;
    }
    done += static_cast<size_t>(n);
  }
  // close can report a late write error, and then the rename is skipped and the old entry stays.
  if (::close(fd) != 0 || ::rename(tmp.c_str(), path.c_str()) != 0) {
    std::string e = std::strerror(errno);
    ::unlink(tmp.c_str());
    return "Could not write " + path.string() + ": " + e;
  }
  return "";
}

}  // namespace

Plugin autostart_plugin(std::vector<std::string> args) {
  Plugin p{"autostart", {}};
  p.commands["enable"] = [args](GtkShell& shell, PluginCall, Respond respond) {
    std::error_code ec;
    // The link gives the absolute path of the running executable, so the entry does not depend on
    // PATH or the working directory.
    auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return respond(Reply::error("Could not find the program's own path: " + ec.message()));
    // The icon is named as the installed desktop entry names it: by the application identifier.
    std::string error = write_file(
        entry_path(shell), autostart_entry(shell.config().product_name, shell.config().identifier, program, args));
    respond(error.empty() ? Reply::null() : Reply::error(error));
  };
  p.commands["disable"] = [](GtkShell& shell, PluginCall, Respond respond) {
    std::error_code ec;
    // Removing a file that does not exist sets no error, so disabling twice succeeds.
    std::filesystem::remove(entry_path(shell), ec);
    if (ec) return respond(Reply::error("Could not remove " + entry_path(shell).string() + ": " + ec.message()));
    respond(Reply::null());
  };
  p.commands["is_enabled"] = [](GtkShell& shell, PluginCall, Respond respond) {
    std::ifstream in(entry_path(shell), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // A missing or unreadable file answers false rather than an error.
    respond(Reply::json(in.is_open() && autostart_entry_active(text)));
  };
  return p;
}

}  // namespace shell::plugins
