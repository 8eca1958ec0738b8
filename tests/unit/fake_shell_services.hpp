#pragma once
// Recording fakes of the global-shortcut service and the tray.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "shell/global_shortcuts.hpp"
#include "shell/tray.hpp"

namespace fake {

class FakeShortcuts : public shell::GlobalShortcuts {
 public:
  std::vector<shell::Hotkey> registered;
  std::set<std::uint32_t> taken;  // ids another program holds
  bool refuse_all = false;
  std::vector<std::string> log;  // "register <id>", "unregister <id>"
  shell::ShortcutHandler handler;

  std::string register_hotkey(const shell::Hotkey& h) override {
    // Logged before the refusal check, so refused attempts show up in the log too.
    log.push_back("register " + std::to_string(h.id));
    if (refuse_all || taken.count(h.id)) return "grabbed by another program";
    registered.push_back(h);
    return "";
  }
  std::string unregister_hotkey(const shell::Hotkey& h) override {
    log.push_back("unregister " + std::to_string(h.id));
    for (auto it = registered.begin(); it != registered.end(); ++it)
      if (*it == h) {
        // Erasing invalidates the iterator, hence the return straight after it.
        registered.erase(it);
        return "";
      }
    return "not registered";
  }
  void set_handler(shell::ShortcutHandler h) override { handler = std::move(h); }
  bool holds(const shell::Hotkey& h) const {
    for (const auto& r : registered)
      if (r == h) return true;
    return false;
  }
};

class FakeTray : public shell::Tray {
 public:
  std::optional<shell::TraySpec> spec;
  std::string create_error;
  std::optional<std::string> title;
  std::map<std::string, std::string> texts;

  std::string create(const shell::TraySpec& s) override {
    // A failed create leaves spec unset, so exists goes on answering false for a tray never made.
    if (!create_error.empty()) return create_error;
    spec = s;
    // Later set_item_text calls overwrite these starting texts under the same ids.
    for (const auto& i : s.menu) texts[i.id] = i.text;
    return "";
  }
  bool exists(std::string_view id) override { return spec && spec->id == id; }
  void set_title(std::string_view, std::optional<std::string> t) override { title = std::move(t); }
  void set_item_text(std::string_view item, const std::string& text) override { texts[std::string(item)] = text; }
};

}  // namespace fake
