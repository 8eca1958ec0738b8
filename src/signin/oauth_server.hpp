#pragma once
// The sign-in loopback server: a one-shot HTTP listener on 127.0.0.1 that answers the browser's
// redirect with a small page and hands the redirect's query to the pages.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/host.hpp"

namespace signin {

struct ServerLimits {
  std::chrono::milliseconds lifetime = std::chrono::seconds(300);
  // A request is read until its first line feed, kReceiveBytes or this time, whichever is first.
  std::chrono::milliseconds receive_timeout = std::chrono::milliseconds(5000);
};

inline constexpr std::string_view kNotFoundResponse = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
inline constexpr std::size_t kReceiveBytes = 8192;
// Live listeners at most; a new one ends the oldest. Connections being read at most; a new one
// ends the oldest.
inline constexpr std::size_t kMaxListeners = 4;
inline constexpr std::size_t kMaxConnections = 32;

// The page shown after a redirect, with `heading` inserted unchanged.
std::string redirect_page(std::string_view heading);
// The whole HTTP response for a redirect whose query is `query`.
std::string redirect_response(std::string_view query);
// The request target of the received bytes (decoded lossily): the second white-space separated
// piece, "/" when there are fewer than two.
std::string request_target(std::string_view received);
// The text after the first "?" of the target, or nullopt when it holds none.
std::optional<std::string> query_of(std::string_view target);

// A listener bound to 127.0.0.1 at a port the system picks, non-blocking and close-on-exec.
struct Listener {
  int fd = -1;
  int port = 0;
  std::string error;  // set when fd is -1
};
Listener listen_loopback();

// Serves the listener until the first request whose target holds a query (answered with the
// page, then `emit(query)`), the lifetime's end or an accept error that is not a passing one;
// then closes it. One thread serves every listener and connection; it starts with the first.
// The error text when that thread cannot start (the listener is closed then).
std::string serve_oauth_redirect(int listener, std::function<void(const std::string& query)> emit,
                                 const ServerLimits& limits = {});

// Starts a server that emits "oauth-redirect" to every window. The port, or the error text in
// `error`.
std::optional<int> oauth_listen(shell::Host& host, std::string& error, const ServerLimits& limits = {});

}  // namespace signin
