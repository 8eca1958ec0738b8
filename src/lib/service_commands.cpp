// The desktop services' commands: secrets, the device identifier, file exports, the calendar-
// access answers, the sign-in loopback server and token exchange, and local AI tools.
#include "calendar/ics_export.hpp"
#include "signin/oauth_server.hpp"
#include "signin/token_exchange.hpp"
#include "lib/commands.hpp"
#include "lib/page_stores.hpp"
#include "lib/services.hpp"
#include "local_cli/local_cli.hpp"

namespace lib {
namespace {

Reply unavailable(const char* what) { return Reply::error(std::string(what) + " is not available on this system."); }

}  // namespace

// Binds each command to a lambda that reads its arguments under the table's names and turns the
// outcome into a Reply. A key read here that is neither in the table nor in the call would throw
// from Args. Platform parts such as the credential store are tested when the command runs, so a
// system without one gets an error text and the rest still work. The lambdas keep references to
// the platform and the host, which must outlive the router.
void register_service_commands(Router& router, Context& ctx) {
  platform::Platform& p = ctx.platform;
  shell::Host& host = ctx.host;

  router.bind("secret_set", [&p](const Args& a, const Caller&) {
    if (!p.secrets) return unavailable("The credential store");
    return secret_set(*p.secrets, a.str("key"), a.str("value"));
  });
  router.bind("secret_get", [&p](const Args& a, const Caller&) {
    if (!p.secrets) return unavailable("The credential store");
    return secret_get(*p.secrets, a.str("key"));
  });
  router.bind("secret_delete", [&p](const Args& a, const Caller&) {
    if (!p.secrets) return unavailable("The credential store");
    return secret_delete(*p.secrets, a.str("key"));
  });
  router.bind("device_fingerprint", [&p](const Args&, const Caller&) {
    // A missing reader and an identifier that device_fingerprint refuses both end as null, not as
    // an error, so a page cannot tell the two apart.
    auto id = p.machine_id ? device_fingerprint(p.machine_id->read()) : std::nullopt;
    return id ? Reply::json(*id) : Reply::null();
  });

  // The small stores: read now, so the first pages already find them. Without a data folder the
  // pages find none and keep their values in local storage.
  auto app_data = p.folders ? p.folders->app_data() : std::nullopt;
  // Shared ownership, because the store_write handler is called long after this function has
  // returned.
  auto stores = std::make_shared<PageStores>(app_data ? std::optional(*app_data / "stores") : std::nullopt);
  if (app_data) host.set_page_value(kPageStoresName, stores->load());
  router.bind("store_write", [stores, &host](const Args& a, const Caller&) {
    // The table lets any JSON through for this argument, so the type is settled here: a string is
    // written, null removes the store, and a number such as 5 is refused before any file is
    // touched.
    const Json& value = a.value("value");
    if (!value.is_string() && !value.is_null()) return Reply::error("invalid type: value, expected a string or null");
    auto text = value.is_string() ? std::optional<std::string>(value.get<std::string>()) : std::nullopt;
    if (auto e = stores->write(a.str("key"), text); !e.empty()) return Reply::error(e);
    // Published only after the write has succeeded, and as the whole map, so pages opened later
    // start from the new state. The command is an ordered one, so an older map cannot be published
    // over a newer one.
    host.set_page_value(kPageStoresName, stores->values());
    return Reply::null();
  });

  router.bind("save_text", [](const Args& a, const Caller&) { return save_text(a.str("path"), a.str("contents")); });
  router.bind("open_ics", [&p](const Args& a, const Caller&) {
    // Both parts are needed, so the absence of either is reported before anything is exported.
    if (!p.folders || !p.opener) return unavailable("Calendar export");
    auto e = calendar::open_ics(*p.folders, *p.opener, a.str("name"), a.str("contents"));
    return e.empty() ? Reply::null() : Reply::error(e);
  });
  router.bind("mac_calendar_status", [](const Args&, const Caller&) { return Reply::json("unsupported"); });
  router.bind("mac_calendar_request", [](const Args&, const Caller&) { return Reply::json(false); });
  // Decoding has already shown both bounds to be numbers. They are read and dropped, and the reply
  // is the same for every range.
  router.bind("mac_calendar_events", [](const Args& a, const Caller&) {
    (void)a.number("from");
    (void)a.number("until");
    return Reply::error("Only on a Mac");
  });

  router.bind("oauth_listen", [&host](const Args&, const Caller&) {
    std::string error;
    auto port = signin::oauth_listen(host, error);
    // The reply is the port itself; `error` is used only when there is none.
    return port ? Reply::json(*port) : Reply::error(error);
  });
  // The handler waits for the exchange to return. The table makes this command a pool task, so
  // that wait is not on the main thread.
  router.bind("oauth_token", [](const Args& a, const Caller&) {
    auto r = signin::exchange_token(a.str("url"), a.string_map("form"));
    return r.ok ? Reply::json(std::move(r.value)) : Reply::error(r.error);
  });

  // Both run on the task pool, so windows and the clipboard keep working while a tool runs.
  router.bind("detect_local_clis", [&p](const Args&, const Caller&) {
    if (!p.processes) return unavailable("Starting programs");
    return Reply::json(local_cli::detect_local_clis(*p.processes));
  });
  router.bind("run_local_cli", [&p](const Args& a, const Caller&) {
    if (!p.processes) return unavailable("Starting programs");
    auto r = local_cli::run_local_cli(*p.processes, a.str("provider"), a.str("prompt"),
                                      local_cli::program_limits());
    // The same field carries the tool's answer or the reason for its failure, and `ok` tells
    // which.
    return r.ok ? Reply::json(r.text) : Reply::error(r.text);
  });

  // These go through the same router, so their names must be in its table as well.
  register_clipboard_commands(router, ctx);
}

}  // namespace lib
