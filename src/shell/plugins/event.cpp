#include "shell/plugins/event.hpp"

#include "shell/gtk/shell.hpp"
#include "shell/plugins/util.hpp"

namespace shell::plugins {

namespace {

// Event names as the pages use them: letters, digits and "-", "/", ":", "_".
bool valid_event_name(const std::string& name) {
  if (name.empty() || name.size() > 200) return false;
  for (unsigned char c : name)
    if (!std::isalnum(c) && c != '-' && c != '/' && c != ':' && c != '_') return false;
  return true;
}

std::optional<std::string> event_name(const PluginCall& call, Respond& respond) {
  auto name = text_arg(call.args, "event");
  if (!name) name = text_arg(call.args, "name");
  if (!name || !valid_event_name(*name)) {
    respond(Reply::error("An event name must be letters, digits, \"-\", \"/\", \":\" or \"_\""));
    return std::nullopt;
  }
  return name;
}

Json take_payload(PluginCall& call) {
  auto it = call.args.find("payload");
  return it == call.args.end() ? Json(nullptr) : std::move(*it);
}

}  // namespace

Plugin event_plugin() {
  Plugin p{"event", {}};
  p.commands["emit"] = [](GtkShell& shell, PluginCall call, Respond respond) {
    auto name = event_name(call, respond);
    if (!name) return;
    shell.emit(*name, take_payload(call));
    respond(Reply::null());
  };
  p.commands["emit_to"] = [](GtkShell& shell, PluginCall call, Respond respond) {
    auto name = event_name(call, respond);
    if (!name) return;
    auto target = text_arg(call.args, "target");
    if (!target) target = text_arg(call.args, "label");
    if (!target || target->empty()) return respond(Reply::error("emit_to needs the label of the target window"));
    // A window that does not exist (yet) has no listeners: nothing to deliver.
    shell.emit_to(*target, *name, take_payload(call));
    respond(Reply::null());
  };
  // The calling page's listeners are in place: its window's held events follow.
  p.commands["ready"] = [](GtkShell& shell, PluginCall call, Respond respond) {
    shell.page_listens(call.window);
    respond(Reply::null());
  };
  p.commands["listen"] = [](GtkShell&, PluginCall, Respond respond) { respond(Reply::null()); };
  p.commands["unlisten"] = [](GtkShell&, PluginCall, Respond respond) { respond(Reply::null()); };
  return p;
}

}  // namespace shell::plugins
