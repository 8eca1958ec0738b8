/*
 * Builds tray icons with their menus and routes menu activations back to the callbacks given in
 * the spec. Creation writes the image to a runtime folder, sets up the indicator and its menu, and
 * records both in maps. Later title and text changes are carried to the main context and look
 * their target up there by id. Signal handlers find the icon's callback by id too, copy it under
 * the mutex and call it with the mutex released.
 */
#include "shell/gtk/tray.hpp"

#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

namespace shell {
namespace {

// Runs the work at once when the caller already owns the main context, otherwise queues it there.
// The function lives on the heap because a queued call outlasts this one; the destroy notify
// deletes it after its single run.
void run_on_main(std::function<void()> work) {
  auto* held = new std::function<void()>(std::move(work));
  g_main_context_invoke_full(
      g_main_context_default(), G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      held, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

// Without a StatusNotifierWatcher the indicator falls back to a GtkStatusIcon in the XEmbed
// tray, which it gives the title but no tooltip: give it the title as its tooltip too.
GtkStatusIcon* (*indicator_fallback)(AppIndicator*) = nullptr;

// Stands in for the indicator class's fallback method: it calls the saved original, then adds the
// tooltip. Either the icon or the title may be null, and then the icon is returned as it came.
GtkStatusIcon* fallback_with_tooltip(AppIndicator* indicator) {
  GtkStatusIcon* icon = indicator_fallback(indicator);
  const gchar* title = app_indicator_get_title(indicator);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (icon && title) gtk_status_icon_set_tooltip_text(icon, title);
  G_GNUC_END_IGNORE_DEPRECATIONS
  return icon;
}

void give_fallback_a_tooltip() {
  auto* klass = static_cast<AppIndicatorClass*>(g_type_class_ref(APP_INDICATOR_TYPE));  // kept for good
  // Every create comes through here. Without the second test a repeated call would save the
  // wrapper as its own original, and the wrapper would then call itself without end.
  if (klass->fallback && klass->fallback != &fallback_with_tooltip) {
    indicator_fallback = klass->fallback;
    klass->fallback = &fallback_with_tooltip;
  }
}

// Owns the indicators and remembers the menu items by id. create calls GTK directly, so it belongs
// on the main thread, whereas set_title and set_item_text carry their work there themselves.
class AppIndicatorTray final : public Tray {
 public:
  ~AppIndicatorTray() override {
    for (auto& [id, icon] : icons_) g_object_unref(icon.indicator);
  }

  // Returns an empty string on success, otherwise a sentence saying what failed.
  std::string create(const TraySpec& spec) override {
    if (icons_.count(spec.id)) return "a tray icon \"" + spec.id + "\" exists already";
    if (spec.icon_png.empty()) return "the tray icon has no image";

    // The indicator takes an icon name and a theme folder: write the image there, under the name
    // the installed icon theme knows it by as well.
    const std::string& app_id = spec.app_id.empty() ? spec.id : spec.app_id;
    std::error_code ec;
    // The process id keeps two running copies from overwriting each other's images. An error in
    // creating the folder is not read from ec; it shows up as the failed write below.
    auto dir = std::filesystem::path(g_get_user_runtime_dir()) / ("lettrick-tray-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir, ec);
    {
      // The inner block closes the stream, so the file is complete before the indicator is told to
      // look for it.
      std::ofstream out(dir / (app_id + ".png"), std::ios::binary | std::ios::trunc);
      out.write(spec.icon_png.data(), static_cast<std::streamsize>(spec.icon_png.size()));
      if (!out) return "could not write the tray icon image to " + dir.string();
    }

    // Must come before the indicator is made, so that the class is already patched when a fallback
    // is needed.
    give_fallback_a_tooltip();
    Icon icon;
    icon.indicator = app_indicator_new_with_path(app_id.c_str(), app_id.c_str(),
                                                 APP_INDICATOR_CATEGORY_APPLICATION_STATUS, dir.c_str());
    if (!icon.indicator) return "could not create the tray icon";
    icon.on_menu = spec.on_menu;
    icon.on_icon = spec.on_icon;
    app_indicator_set_title(icon.indicator, spec.tooltip.c_str());
    app_indicator_set_icon_full(icon.indicator, app_id.c_str(), spec.tooltip.c_str());  // the accessible name

    GtkWidget* menu = gtk_menu_new();
    if (!menu) return "could not create the tray menu";
    for (const auto& item : spec.menu) {
      // An empty id marks a separator, which gets no handler and no place in items_.
      GtkWidget* w = item.id.empty() ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(item.text.c_str());
      if (!w) return "could not create the tray menu item \"" + item.id + "\"";
      if (!item.id.empty()) {
        // The signal connection owns the entry: its closure notify deletes it when the handler
        // goes away with the menu item.
        auto* entry = new MenuEntry{this, spec.id, item.id};
        g_signal_connect_data(w, "activate", G_CALLBACK(&AppIndicatorTray::on_activate), entry,
                              [](gpointer p, GClosure*) { delete static_cast<MenuEntry*>(p); }, GConnectFlags(0));
        std::lock_guard lock(mutex_);
        items_[item.id] = GTK_MENU_ITEM(w);
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), w);
    }
    gtk_widget_show_all(menu);
    app_indicator_set_menu(icon.indicator, GTK_MENU(menu));

    // The secondary activation (middle click) stands for a click on the icon.
    GtkWidget* click = gtk_menu_item_new_with_label("");
    auto* entry = new MenuEntry{this, spec.id, ""};
    g_signal_connect_data(click, "activate", G_CALLBACK(&AppIndicatorTray::on_icon_click), entry,
                          [](gpointer p, GClosure*) { delete static_cast<MenuEntry*>(p); }, GConnectFlags(0));
    // This item sits in no menu that would take over its floating reference, so the reference is
    // sunk here.
    g_object_ref_sink(click);
    app_indicator_set_secondary_activate_target(icon.indicator, click);

    app_indicator_set_status(icon.indicator, APP_INDICATOR_STATUS_ACTIVE);
    std::lock_guard lock(mutex_);
    // Recorded last: a create that returned an error leaves its id out of icons_, and exists goes
    // on answering false for it.
    icons_[spec.id] = std::move(icon);
    return "";
  }

  bool exists(std::string_view id) override {
    std::lock_guard lock(mutex_);
    return icons_.count(std::string(id)) > 0;
  }

  void set_title(std::string_view id, std::optional<std::string> title) override {
    // The id and title are captured as owned strings because the view's characters may be gone by
    // the time the work runs. The icon is looked up inside the work for the same reason: an id
    // unknown at that moment is ignored.
    run_on_main([this, id = std::string(id), title = std::move(title)] {
      AppIndicator* indicator = nullptr;
      {
        std::lock_guard lock(mutex_);
        auto it = icons_.find(id);
        if (it != icons_.end()) indicator = it->second.indicator;
      }
      // No title becomes an empty label.
      if (indicator) app_indicator_set_label(indicator, title ? title->c_str() : "", title ? title->c_str() : "");
    });
  }

  void set_item_text(std::string_view item, const std::string& text) override {
    run_on_main([this, item = std::string(item), text] {
      GtkMenuItem* w = nullptr;
      {
        std::lock_guard lock(mutex_);
        auto it = items_.find(item);
        if (it != items_.end()) w = it->second;
      }
      if (w) gtk_menu_item_set_label(w, text.c_str());
    });
  }

 private:
  struct Icon {
    // The reference from app_indicator_new_with_path, given back in the tray's destructor.
    AppIndicator* indicator = nullptr;
    std::function<void(const std::string&)> on_menu;
    std::function<void(const TrayIconEvent&)> on_icon;
  };
  // What a menu signal needs to find its callback. It holds the icon's id rather than a pointer
  // into icons_, so a missing icon simply yields no handler.
  struct MenuEntry {
    AppIndicatorTray* tray;
    std::string icon;
    std::string item;
  };

  static void on_activate(GtkMenuItem*, gpointer p) {
    auto* e = static_cast<MenuEntry*>(p);
    std::function<void(const std::string&)> handler;
    {
      // The handler is copied so that it can run without the lock. It may call set_item_text or
      // exists, which lock the same non-recursive mutex on this thread and would otherwise
      // deadlock.
      std::lock_guard lock(e->tray->mutex_);
      auto it = e->tray->icons_.find(e->icon);
      if (it != e->tray->icons_.end()) handler = it->second.on_menu;
    }
    if (handler) handler(e->item);
  }

  static void on_icon_click(GtkMenuItem*, gpointer p) {
    auto* e = static_cast<MenuEntry*>(p);
    std::function<void(const TrayIconEvent&)> handler;
    {
      std::lock_guard lock(e->tray->mutex_);
      auto it = e->tray->icons_.find(e->icon);
      if (it != e->tray->icons_.end()) handler = it->second.on_icon;
    }
    if (handler) handler(TrayIconEvent{TrayIconEvent::Kind::Click, TrayIconEvent::Button::Left, true});
  }

  // Not held while a callback runs or a label is set.
  std::mutex mutex_;
  std::map<std::string, Icon> icons_;
  // Keyed by item id alone, since set_item_text is given no icon id; an id used again refers to
  // the newest item. The pointers are borrowed from the menus.
  std::map<std::string, GtkMenuItem*> items_;
};

}  // namespace

std::unique_ptr<Tray> make_appindicator_tray() { return std::make_unique<AppIndicatorTray>(); }

}  // namespace shell
