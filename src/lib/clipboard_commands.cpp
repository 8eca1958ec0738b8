// The clipboard history's seven commands and its part of the set-up step.
#include <cstdio>
#include <cstdlib>

#include "clipboard_history/history.hpp"
#include "clipboard_history/watcher.hpp"
#include "lib/commands.hpp"
#include "platform/folders.hpp"

namespace lib {

namespace ch = clipboard_history;

void register_clipboard_commands(Router& router, Context& ctx) {
  shell::Host& host = ctx.host;
  platform::Platform& p = ctx.platform;
  auto no_desktop = [] { return Reply::error("The clipboard is not available on this desktop"); };

  // With "since" (the revision of the list the page has, or null), the page's poll: the list
  // only when it changed since.
  router.bind("clipboard_list", [&host](const Args& a, const Caller&) {
    const Json& args = a.raw();
    if (!args.is_object() || !args.contains("since")) return ch::list(host);
    const Json& since = args["since"];
    return ch::list_since(host, since.is_number_unsigned() ? std::optional(since.get<std::uint64_t>()) : std::nullopt);
  });
  router.bind("clipboard_set_enabled",
              [&host](const Args& a, const Caller&) { return ch::set_enabled(host, a.boolean("enabled")); });
  router.bind("clipboard_pin",
              [&host](const Args& a, const Caller&) { return ch::pin(host, a.u64("id"), a.boolean("pinned")); });
  router.bind("clipboard_remove", [&host](const Args& a, const Caller&) { return ch::remove(host, a.u64("id")); });
  router.bind("clipboard_clear", [&host](const Args&, const Caller&) { return ch::clear(host); });
  router.bind("clipboard_copy", [&host, &p, no_desktop](const Args& a, const Caller&) {
    if (!p.desktop) return no_desktop();
    return ch::copy(host, *p.desktop, a.u64("id"));
  });
  // A task: the pauses run off the main loop, which answers the target's paste request.
  router.bind("clipboard_paste", [&host, &p, no_desktop](const Args& a, const Caller&) {
    if (!p.desktop) return no_desktop();
    return ch::paste(host, *p.desktop, a.u64("id"), selection::real_timer());
  });
}

void setup_clipboard_history(Context& ctx) {
  if (!ctx.host.state<ch::State>()) return;
  auto app_data = ctx.platform.folders ? ctx.platform.folders->app_data() : std::nullopt;
  auto path = ch::history_path(app_data);
  if (!ctx.platform.desktop) {
    ch::load_into_state(ctx.host, path, true);
    return;
  }
  // The watcher's thread loads the file before its first cycle, so a large file never holds up
  // the start; until then the history is empty.
  if (!ch::start_watcher(ctx.host, *ctx.platform.desktop, path)) {
    std::fputs("failed to spawn thread\n", stderr);
    std::fflush(stderr);
    std::_Exit(101);
  }
}

}  // namespace lib
