// The shell's public face: assembly, the main loop and the Host calls.
#include "shell/gtk/shell_impl.hpp"

#include <X11/Xlib.h>

#include <mutex>

namespace shell {

namespace {

// The display-lost step, before GDK's own handler ends the process; concurrent callers (each
// thread with a connection of its own) wait for the one that runs it.
std::function<void()> display_lost;
XIOErrorHandler gdk_io_error = nullptr;
std::once_flag display_lost_once;

int on_display_lost(Display* display) {
  std::call_once(display_lost_once, [] {
    if (display_lost) display_lost();
  });
  return gdk_io_error ? gdk_io_error(display) : 0;
}

// Ends the main loop. What we own on the clipboard outlives us: when gtk_main returns it hands
// storable clipboards to the desktop's clipboard manager (nothing happens when we own nothing).
void end_main_loop() {
  if (gtk_main_level() == 0) return;  // ending already (a signal while the pages are released)
  gtk_clipboard_set_can_store(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), nullptr, 0);
  gtk_main_quit();
}

// Sets the application icon as every window's default icon, in the sizes window managers use
// (GDK leaves larger images out of the window property).
void set_default_icon(const std::string& png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
            gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* image = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (!image) {
    if (!ok) gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
    trace("the application icon is not a readable image");
    return;
  }
  GList* icons = nullptr;
  for (int size : {16, 24, 32, 48, 64})
    icons = g_list_append(icons, gdk_pixbuf_scale_simple(image, size, size, GDK_INTERP_BILINEAR));
  gtk_window_set_default_icon_list(icons);
  g_list_free_full(icons, g_object_unref);
  g_object_unref(loader);
}

}  // namespace

bool trace_enabled() {
  static const bool on = [] {
    const char* v = std::getenv("LETTRICK_TRACE");
    return v && *v && std::string(v) != "0";
  }();
  return on;
}

void trace(const std::string& line) {
  if (trace_enabled()) std::fprintf(stderr, "lettrick-trace: %s\n", line.c_str());
}

double ms_since_start() {
  static const auto t0 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

std::string event_script(std::string_view event, const Json& payload) {
  // ensure_ascii keeps U+2028/U+2029 and the like out of the script text.
  return "window.__lettrickEvent&&window.__lettrickEvent(" + Json(std::string(event)).dump(-1, ' ', true) + "," +
         payload.dump(-1, ' ', true, Json::error_handler_t::replace) + ")";
}

GtkShell::GtkShell(ShellOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->self = this;
  impl_->options = std::move(options);
  impl_->main_thread = std::this_thread::get_id();
}

GtkShell::~GtkShell() = default;

void GtkShell::add_plugin(Plugin plugin) {
  std::string name = plugin.name;
  impl_->plugins[name] = std::move(plugin);
}
void GtkShell::set_command_handler(CommandHandler handler) { impl_->command_handler = std::move(handler); }
void GtkShell::set_window_event_handler(WindowEventHandler handler) {
  impl_->window_event_handler = std::move(handler);
}
void GtkShell::set_setup(SetupHandler setup) { impl_->setup = std::move(setup); }
void GtkShell::set_activate_handler(ActivateHandler handler) { impl_->activate = std::move(handler); }
void GtkShell::set_display_lost_handler(std::function<void()> handler) { display_lost = std::move(handler); }

int GtkShell::run(AppConfig config, std::string& error) {
  impl_->config = std::move(config);
  impl_->csp = csp_text(impl_->config);
  impl_->main_thread = std::this_thread::get_id();
  switch (impl_->claim_instance(error)) {
    case Impl::Instance::HandedOver: return 0;
    case Impl::Instance::Failed: return -3;
    case Impl::Instance::First:
    case Impl::Instance::Alone: break;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    error = "cannot open the display (is DISPLAY set?)";
    return -1;
  }
  gdk_io_error = XSetIOErrorHandler(on_display_lost);
  g_set_application_name(impl_->config.product_name.c_str());
  // The windows' class is the product's, whatever the executable is called (desktop entries match it).
  gdk_set_program_class(impl_->config.product_name.c_str());
  if (const Asset* icon = impl_->config.icon.empty() ? nullptr : find_asset(embedded_assets(), impl_->config.icon)) {
    if (auto png = brotli_decode(icon->data, icon->size)) set_default_icon(*png);
  }
  GdkScreen* screen = gdk_screen_get_default();
  impl_->composited = gdk_screen_is_composited(screen);
  g_signal_connect(screen, "composited-changed", G_CALLBACK(&Impl::on_composited_changed), impl_.get());
  ms_since_start();
  impl_->init_context();
  impl_->running = true;
  for (const WindowConfig& c : impl_->config.windows) {
    if (!impl_->create(c)) {
      error = "could not create the window " + c.label;
      return -2;
    }
  }
  if (impl_->setup) {
    error = impl_->setup();
    if (!error.empty()) return -2;
  }
  // Ending the session (or a plain kill) ends the main loop like Quit, so what runs after it
  // (ending the programs we started) still happens.
  for (int sig : {SIGTERM, SIGHUP, SIGINT})
    g_unix_signal_add(sig, [](gpointer) -> gboolean {
      end_main_loop();
      return G_SOURCE_CONTINUE;
    }, nullptr);
  gtk_main();
  impl_->release_pages();
  impl_->running = false;
  return impl_->exit_code;
}

const AppConfig& GtkShell::config() const { return impl_->config; }
const ShellOptions& GtkShell::options() const { return impl_->options; }

std::filesystem::path GtkShell::app_data_dir() const {
  std::filesystem::path dir = std::filesystem::path(g_get_user_data_dir()) / impl_->config.identifier;
  // The application's data (web storage, cookies, clipboard history) is the user's alone.
  g_mkdir_with_parents(dir.c_str(), 0700);
  return dir;
}

GtkWindow* GtkShell::gtk_window(std::string_view label) const {
  Win* w = impl_->find(label);
  return w ? GTK_WINDOW(w->window) : nullptr;
}
WebKitWebView* GtkShell::web_view(std::string_view label) const {
  Win* w = impl_->find(label);
  return w ? w->view : nullptr;
}
std::string GtkShell::label_of(WebKitWebView* view) const {
  for (Win* w : impl_->order)
    if (w->view == view) return w->label;
  return "";
}
bool GtkShell::on_main_thread() const { return std::this_thread::get_id() == impl_->main_thread; }

bool GtkShell::has_window(std::string_view label) {
  std::string l(label);
  return impl_->on_main<bool>([this, l] { return impl_->find(l) != nullptr; });
}

void GtkShell::set_page_value(std::string_view name, const Json& value) {
  auto work = [this, n = std::string(name), json = value.dump(-1, ' ', true, Json::error_handler_t::replace)] {
    impl_->page_values[n] = json;
    impl_->page_values_generation++;
  };
  if (std::this_thread::get_id() == impl_->main_thread || !impl_->running) work();
  else impl_->post(std::move(work));
}

bool GtkShell::create_window(const WindowConfig& config) {
  return impl_->on_main<bool>([this, config] { return impl_->create(config); });
}

void GtkShell::show(std::string_view label) {
  impl_->with_window(label, [](Win& w) {
    if (w.overlay && !gtk_widget_get_visible(w.window)) cover_pointer_monitor(w.window);
    gtk_widget_show(w.window);
    if (w.repaint) {
      w.repaint = false;
      Impl::repaint_afresh(w);
    }
  });
}
void GtkShell::hide(std::string_view label) {
  impl_->with_window(label, [](Win& w) { gtk_widget_hide(w.window); });
}
void GtkShell::unminimize(std::string_view label) {
  impl_->with_window(label, [](Win& w) { gtk_window_deiconify(GTK_WINDOW(w.window)); });
}
void GtkShell::focus(std::string_view label) {
  impl_->with_window(label, [this](Win& w) {
    // A window that does not take the focus is only raised; the overlay takes the keyboard.
    GtkWindow* gw = GTK_WINDOW(w.window);
    if (w.overlay) {
      if (GdkWindow* gdk = gtk_widget_get_window(w.window)) gdk_window_raise(gdk);
      impl_->take_keyboard(w);
    } else if (gtk_window_get_accept_focus(gw)) gtk_window_present_with_time(gw, GDK_CURRENT_TIME);
    else if (GdkWindow* gdk = gtk_widget_get_window(w.window)) gdk_window_raise(gdk);
  });
}
void GtkShell::center(std::string_view label) {
  impl_->with_window(label, [](Win& w) {
    GtkWindow* gw = GTK_WINDOW(w.window);
    GdkDisplay* d = gtk_widget_get_display(w.window);
    GdkWindow* gdk = gtk_widget_get_window(w.window);
    GdkMonitor* m = gdk ? gdk_display_get_monitor_at_window(d, gdk) : nullptr;
    if (!m) m = gdk_display_get_primary_monitor(d);
    if (!m) m = gdk_display_get_monitor(d, 0);
    if (!m) return;
    GdkRectangle geo;
    gdk_monitor_get_workarea(m, &geo);
    int width, height;
    gtk_window_get_size(gw, &width, &height);
    gtk_window_move(gw, geo.x + (geo.width - width) / 2, geo.y + (geo.height - height) / 2);
  });
}
void GtkShell::set_always_on_top(std::string_view label, bool on) {
  impl_->with_window(label, [on](Win& w) { gtk_window_set_keep_above(GTK_WINDOW(w.window), on); });
}
void GtkShell::set_visible_on_all_workspaces(std::string_view label, bool on) {
  impl_->with_window(label, [on](Win& w) {
    if (on) gtk_window_stick(GTK_WINDOW(w.window));
    else gtk_window_unstick(GTK_WINDOW(w.window));
  });
}
void GtkShell::set_position(std::string_view label, Point logical) {
  impl_->with_window(label, [logical](Win& w) { gtk_window_move(GTK_WINDOW(w.window), logical.x, logical.y); });
}
std::optional<bool> GtkShell::is_visible(std::string_view label) {
  std::string l(label);
  return impl_->on_main<std::optional<bool>>([this, l]() -> std::optional<bool> {
    Win* w = impl_->find(l);
    if (!w) return std::nullopt;
    return gtk_widget_get_visible(w->window) != FALSE;
  });
}
std::optional<Monitor> GtkShell::primary_monitor() {
  return impl_->on_main<std::optional<Monitor>>([]() -> std::optional<Monitor> {
    GdkDisplay* d = gdk_display_get_default();
    if (!d) return std::nullopt;
    GdkMonitor* m = gdk_display_get_primary_monitor(d);
    if (!m) m = gdk_display_get_monitor(d, 0);
    if (!m) return std::nullopt;
    GdkRectangle geo;
    gdk_monitor_get_geometry(m, &geo);
    int scale = gdk_monitor_get_scale_factor(m);
    const char* model = gdk_monitor_get_model(m);
    return Monitor{model ? model : "", geo.x * scale, geo.y * scale, geo.width * scale, geo.height * scale,
                   static_cast<double>(scale)};
  });
}

void GtkShell::emit(std::string_view event, const Json& payload) {
  std::string script = event_script(event, payload);
  auto run = [this, script] {
    for (Win* w : impl_->order) impl_->send_event(*w, script);
  };
  if (on_main_thread()) run();
  else impl_->post(std::move(run));
}

void GtkShell::emit_to(std::string_view label, std::string_view event, const Json& payload) {
  std::string script = event_script(event, payload);
  impl_->with_window(label, [this, script](Win& w) { impl_->send_event(w, script); });
}

void GtkShell::page_listens(std::string_view label) {
  impl_->with_window(label, [this](Win& w) { impl_->page_listens(w); });
}

void GtkShell::run_on_main(std::function<void()> work) {
  if (on_main_thread()) work();
  else impl_->post(std::move(work));
}

void GtkShell::spawn_task(std::function<void()> work) { impl_->pool.spawn(std::move(work)); }

void GtkShell::exit(int code) {
  impl_->post([this, code] {
    impl_->exit_code = code;
    end_main_loop();
  });
}

}  // namespace shell
