// The custom scheme: pages and assets, application commands, plug-in commands.
#include "shell/gtk/shell_impl.hpp"

namespace shell {

namespace {

// Reads the request's body to its end in 64 KiB pieces. A request without a body gives an empty
// string, which handle_request takes as a call without arguments.
std::string read_request_body(WebKitURISchemeRequest* req) {
  std::string out;
  GInputStream* s = webkit_uri_scheme_request_get_http_body(req);
  if (!s) return out;
  char buf[65536];
  gssize n;
  GError* err = nullptr;
  while ((n = g_input_stream_read(s, buf, sizeof buf, nullptr, &err)) > 0) out.append(buf, static_cast<size_t>(n));
  if (err) g_error_free(err);
  g_object_unref(s);
  return out;
}

// Answers a request from memory. The bytes are copied out of `body`, so the caller's string may go
// away while WebKit is still reading the stream.
void finish(WebKitURISchemeRequest* req, int status, const std::string& type, const std::string& body,
            const std::string* csp = nullptr) {
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* r = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(r, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(r, type.c_str());
  // The page only sees headers set here, the content type included.
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(h, "Content-Type", type.c_str());
  soup_message_headers_append(h, "Cache-Control", "no-store");
  if (csp) soup_message_headers_append(h, "Content-Security-Policy", csp->c_str());
  // The response takes ownership of the headers, which is why they are not released below with the
  // other objects.
  webkit_uri_scheme_response_set_http_headers(r, h);
  webkit_uri_scheme_request_finish_with_response(req, r);
  g_object_unref(r);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void finish_reply(WebKitURISchemeRequest* req, const Reply& reply) {
  switch (reply.kind) {
    case Reply::Kind::Json:
      // Text that is not valid UTF-8 gets replacement characters here; by default dump would throw
      // on it.
      finish(req, 200, "application/json", reply.value.dump(-1, ' ', false, Json::error_handler_t::replace));
      break;
    case Reply::Kind::Bytes:
      finish(req, 200, "application/octet-stream", reply.data);
      break;
    case Reply::Kind::Error:
      finish(req, 500, "text/plain; charset=utf-8", reply.data);
      break;
  }
}

}  // namespace

void GtkShell::Impl::on_scheme_request(WebKitURISchemeRequest* req, gpointer data) {
  static_cast<Impl*>(data)->handle_request(req);
}

// Sorts requests by path prefix: the two call prefixes go on to the checks below, and everything
// else is looked up as an asset. The calling view must have a label and be showing one of our
// pages before its body is read.
void GtkShell::Impl::handle_request(WebKitURISchemeRequest* req) {
  std::string path = webkit_uri_scheme_request_get_path(req) ? webkit_uri_scheme_request_get_path(req) : "/";
  bool ipc = g_str_has_prefix(path.c_str(), "/__ipc/");
  bool plugin = g_str_has_prefix(path.c_str(), "/__plugin/");
  if (!ipc && !plugin) {
    serve_asset(req, path);
    return;
  }
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(req);
  std::string label = self->label_of(view);
  const char* method = webkit_uri_scheme_request_get_http_method(req);
  if (label.empty() || !is_our_uri(webkit_web_view_get_uri(view))) {
    finish(req, 403, "text/plain; charset=utf-8", "Calls are accepted from Lettrick's own pages only");
    return;
  }
  if (!method || std::string(method) != "POST") {
    finish(req, 405, "text/plain; charset=utf-8", "Calls must use POST");
    return;
  }
  // 7 and 10 are the lengths of "/__ipc/" and "/__plugin/"; the same offsets cut out the command
  // further down.
  trace("call " + label + " " + path.substr(ipc ? 7 : 10));
  std::string body = read_request_body(req);
  Json args = Json::object();
  JsonInput parsed = body.empty() ? JsonInput::Ok : parse_json_input(body, args);
  // Valid JSON that is not an object, such as [1], is refused too, so handlers can look up
  // arguments by name.
  if (parsed == JsonInput::Ok && !args.is_object()) parsed = JsonInput::Invalid;
  if (parsed != JsonInput::Ok) {
    finish(req, 500, "text/plain; charset=utf-8", arguments_error(parsed));
    return;
  }
  // The answer may come long after this function returns, so the request is kept alive until
  // `done` releases it. Each path from here on has to go through respond, or the page's call stays
  // open.
  g_object_ref(req);
  auto answered = std::make_shared<std::atomic<bool>>(false);
  Respond respond = [this, req, answered](Reply reply) {
    // Copies of the callback share this flag, so only the first answer counts. A second one would
    // finish the request again and drop a reference it does not hold.
    if (answered->exchange(true)) return;
    auto done = [req, reply = std::move(reply)] {
      finish_reply(req, reply);
      g_object_unref(req);
    };
    // WebKit objects belong to the main thread, so an answer from a worker is posted there.
    if (std::this_thread::get_id() == main_thread) done();
    else post(std::move(done));
  };
  if (ipc) {
    std::string command = path.substr(7);
    if (!command_handler) {
      respond(Reply::error("Command " + command + " not found"));
      return;
    }
    command_handler(label, command, std::move(args), std::move(respond));
    return;
  }
  std::string rest = path.substr(10);
  // Only the first slash divides: "store/get" is module "store", command "get", and "store/a/b" is
  // command "a/b". Without a slash the command is empty.
  auto slash = rest.find('/');
  std::string module = slash == std::string::npos ? rest : rest.substr(0, slash);
  std::string command = slash == std::string::npos ? "" : rest.substr(slash + 1);
  // The grant is checked before the lookup, so a command that is not granted gets the same answer
  // whether or not the plug-in exists.
  if (!is_granted(config, module, command)) {
    respond(Reply::error(module + "." + command + " not allowed: it is not granted to the pages"));
    return;
  }
  auto p = plugins.find(module);
  // For an unknown module this is only a placeholder iterator; the test below stops at `p` and
  // does not compare it.
  auto c = p == plugins.end() ? decltype(p->second.commands.end()){} : p->second.commands.find(command);
  if (p == plugins.end() || c == p->second.commands.end()) {
    respond(Reply::error(module + "." + command + " is not available in this build"));
    return;
  }
  c->second(*self, PluginCall{label, module, command, std::move(args)}, std::move(respond));
}

void GtkShell::Impl::serve_asset(WebKitURISchemeRequest* req, std::string path) {
  if (path.empty() || path == "/") path = "/index.html";
  const Asset* a = find_asset(embedded_assets(), path);
  if (!a) {
    GError* e = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found: %s", path.c_str());
    webkit_uri_scheme_request_finish_error(req, e);
    g_error_free(e);
    return;
  }
  auto content = brotli_decode(a->data, a->size);
  if (!content) {
    GError* e = g_error_new(G_IO_ERROR, G_IO_ERROR_INVALID_DATA, "Damaged asset: %s", path.c_str());
    webkit_uri_scheme_request_finish_error(req, e);
    g_error_free(e);
    return;
  }
  std::string type = content_type_for(path);
  // Compared before the charset is added, since "text/html; charset=utf-8" would no longer match
  // and the page would go out without its content security policy.
  bool html = type == "text/html";
  if (html || type.rfind("text/", 0) == 0) type += "; charset=utf-8";
  finish(req, 200, type, *content, html ? &csp : nullptr);
}

}  // namespace shell
