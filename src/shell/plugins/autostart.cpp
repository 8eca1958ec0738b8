#include "shell/plugins/autostart.hpp"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "shell/gtk/shell.hpp"

namespace shell::plugins {

std::string exec_argument(const std::string& arg) {
  static const char* reserved = " \t\n\"'\\><~|&;$*?#()`";
  bool quote = arg.empty() || arg.find_first_of(reserved) != std::string::npos;
  std::string quoted;
  if (quote) quoted.push_back('"');
  for (char c : arg) {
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

std::string autostart_entry(const std::string& name, const std::filesystem::path& program,
                            const std::vector<std::string>& args) {
  std::string exec = exec_argument(program.string());
  for (const auto& a : args) exec += " " + exec_argument(a);
  std::string n;
  for (char c : name) n += (c == '\n' || c == '\r') ? ' ' : c;
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.0\n"
         "Name=" + n + "\n"
         "Exec=" + exec + "\n"
         "Terminal=false\n"
         "StartupNotify=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

std::filesystem::path autostart_path(const std::filesystem::path& config_dir, const std::string& identifier) {
  return config_dir / "autostart" / (identifier + ".desktop");
}

namespace {

std::filesystem::path entry_path(GtkShell& shell) {
  // Read the variable afresh: GLib keeps the first answer of g_get_user_config_dir.
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::filesystem::path dir = xdg && *xdg == '/' ? std::filesystem::path(xdg) : std::filesystem::path(g_get_user_config_dir());
  return autostart_path(dir, shell.config().identifier);
}

// Writes the whole file through a temporary file and a rename. Returns "" or the error.
std::string write_file(const std::filesystem::path& path, const std::string& text) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return "Could not create " + path.parent_path().string() + ": " + ec.message();
  std::filesystem::path tmp = path;
  tmp += ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return "Could not write " + path.string() + ": " + std::strerror(errno);
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::string e = std::strerror(errno);
      ::close(fd);
      ::unlink(tmp.c_str());
      return "Could not write " + path.string() + ": " + e;
    }
    done += static_cast<size_t>(n);
  }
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
    auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return respond(Reply::error("Could not find the program's own path: " + ec.message()));
    std::string error = write_file(entry_path(shell), autostart_entry(shell.config().product_name, program, args));
    respond(error.empty() ? Reply::null() : Reply::error(error));
  };
  p.commands["disable"] = [](GtkShell& shell, PluginCall, Respond respond) {
    std::error_code ec;
    std::filesystem::remove(entry_path(shell), ec);
    if (ec) return respond(Reply::error("Could not remove " + entry_path(shell).string() + ": " + ec.message()));
    respond(Reply::null());
  };
  p.commands["is_enabled"] = [](GtkShell& shell, PluginCall, Respond respond) {
    std::error_code ec;
    respond(Reply::json(std::filesystem::is_regular_file(entry_path(shell), ec)));
  };
  return p;
}

}  // namespace shell::plugins
