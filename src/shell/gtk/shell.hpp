#pragma once
// The GTK 3 + WebKitGTK implementation of the shell. Only code under src/shell includes this.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/app_config.hpp"
#include "shell/host.hpp"
#include "shell/plugin.hpp"

namespace shell {

// Handles a page's call of one of the application's own commands.
using CommandHandler = std::function<void(const std::string& window, const std::string& command, Json args,
                                          Respond respond)>;
using WindowEventHandler = std::function<void(const std::string& label, const WindowEvent& event)>;
using SetupHandler = std::function<std::string(/* error text, "" for success */)>;
// A later launch of the program asked the running one to show itself.
using ActivateHandler = std::function<void()>;

struct ShellOptions {
  bool automation = false;   // let WebKitWebDriver drive the pages
  std::string service_base;  // handed to every page as __LETTRICK__.serviceBase
  Json boot_extra = Json::object();  // further members of __LETTRICK__
  // When another program of the same data folder runs: true asks it to show itself, false only
  // leaves it running. Either way this launch ends with code 0.
  bool activate_running = true;
};

class GtkShell final : public Host {
 public:
  explicit GtkShell(ShellOptions options);
  ~GtkShell() override;

  // Assembly, before run().
  void add_plugin(Plugin plugin);
  void set_command_handler(CommandHandler handler);
  void set_window_event_handler(WindowEventHandler handler);
  void set_setup(SetupHandler setup);
  void set_activate_handler(ActivateHandler handler);
  // The display connection broke (the X server or the session went away): GTK then ends the
  // process at once, so this runs first, once, on the thread that noticed. Keep it brief.
  void set_display_lost_handler(std::function<void()> handler);

  // Takes the application configuration, creates its declared windows, calls the set-up step and
  // runs the main loop; returns the loop's exit code. One program runs per data folder: it owns a
  // unique name on the session bus, and a later launch hands over to it and returns 0 at once
  // (without a session bus every launch runs alone). With `error` filled: -1 when the display
  // cannot be opened, -2 when a window cannot be created or the set-up step fails, -3 when the
  // running program does not answer the hand-over.
  int run(AppConfig config, std::string& error);

  const AppConfig& config() const;
  const ShellOptions& options() const;
  // `$XDG_DATA_HOME/<identifier>`, created on first use.
  std::filesystem::path app_data_dir() const;

  // Main thread only: the GTK window and web view of a label, or nullptr.
  GtkWindow* gtk_window(std::string_view label) const;
  WebKitWebView* web_view(std::string_view label) const;
  // The label of a web view, "" when it is not one of ours.
  std::string label_of(WebKitWebView* view) const;
  // Main thread only: true when called on it.
  bool on_main_thread() const;

  // Host.
  bool has_window(std::string_view label) override;
  void set_page_value(std::string_view name, const Json& value) override;
  bool create_window(const WindowConfig& config) override;
  void show(std::string_view label) override;
  void hide(std::string_view label) override;
  void unminimize(std::string_view label) override;
  void focus(std::string_view label) override;
  void center(std::string_view label) override;
  void set_always_on_top(std::string_view label, bool on) override;
  void set_visible_on_all_workspaces(std::string_view label, bool on) override;
  void set_position(std::string_view label, Point logical) override;
  std::optional<bool> is_visible(std::string_view label) override;
  std::optional<Monitor> primary_monitor() override;
  void emit(std::string_view event, const Json& payload) override;
  void emit_to(std::string_view label, std::string_view event, const Json& payload) override;
  // The page of `label` listens for events: what was held for it is sent, in order.
  void page_listens(std::string_view label);
  void run_on_main(std::function<void()> work) override;
  void spawn_task(std::function<void()> work) override;
  void exit(int code) override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace shell
