#include "calendar/oauth_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/utf8.hpp"

namespace calendar {
namespace {

using Clock = std::chrono::steady_clock;

bool passing_accept_error(int e) {
  switch (e) {
    case EINTR: case ECONNABORTED: case EPROTO: case ENETDOWN: case ENOPROTOOPT: case EHOSTDOWN:
    case ENONET: case EHOSTUNREACH: case EOPNOTSUPP: case ENETUNREACH:
    case EMFILE: case ENFILE: case ENOBUFS: case ENOMEM:
      return true;
    default:
      return false;
  }
}

void send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Answers one connection; true when it carried the redirect (the server's work is done).
bool handle_connection(int conn, const std::function<void(const std::string&)>& emit, const ServerLimits& limits) {
  int flags = ::fcntl(conn, F_GETFL);
  if (flags >= 0) ::fcntl(conn, F_SETFL, flags & ~O_NONBLOCK);
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(limits.receive_timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((limits.receive_timeout.count() % 1000) * 1000);
  ::setsockopt(conn, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);

  std::string buf(kReceiveBytes, '\0');
  ssize_t n;
  do n = ::recv(conn, buf.data(), buf.size(), 0);
  while (n < 0 && errno == EINTR);
  buf.resize(n > 0 ? static_cast<std::size_t>(n) : 0);

  auto query = query_of(request_target(buf));
  if (!query) {
    send_all(conn, kNotFoundResponse);
    return false;
  }
  send_all(conn, redirect_response(*query));
  try {
    emit(*query);
  } catch (...) {
  }
  return true;
}

}  // namespace

std::string redirect_page(std::string_view heading) {
  std::string body =
      "<!doctype html><meta charset=utf-8><title>Lettrick</title><body style=\""
      "margin:0;font:15px -apple-system,Segoe UI,sans-serif;display:flex;align-items:center;justify-content:center;"
      "min-height:100vh;color:#1a1530\"><div style=\"text-align:center\"><h2>";
  body += heading;
  body += "</h2><p>You can close this tab and go back to Lettrick.</p></div>";
  return body;
}

std::string redirect_response(std::string_view query) {
  const bool signed_in = query.find("code=") != std::string_view::npos;
  std::string body = redirect_page(signed_in ? "You\u2019re signed in" : "Sign-in was cancelled");
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

std::string request_target(std::string_view received) {
  std::string text = platform::utf8::lossy(received);
  auto pieces = platform::utf8::split_white_space(text);
  if (pieces.size() < 2) return "/";
  return std::string(pieces[1]);
}

std::optional<std::string> query_of(std::string_view target) {
  auto q = target.find('?');
  if (q == std::string_view::npos) return std::nullopt;
  return std::string(target.substr(q + 1));
}

Listener listen_loopback() {
  Listener l;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    l.error = std::strerror(errno);
    return l;
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
    l.error = std::strerror(errno);
    ::close(fd);
    return l;
  }
  l.fd = fd;
  l.port = ntohs(addr.sin_port);
  return l;
}

void serve_oauth_redirect(int listener, const std::function<void(const std::string&)>& emit,
                          const ServerLimits& limits) {
  const auto deadline = Clock::now() + limits.lifetime;
  while (Clock::now() < deadline) {
    int conn = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || passing_accept_error(errno)) {
        std::this_thread::sleep_for(limits.poll);
        continue;
      }
      break;
    }
    bool done = handle_connection(conn, emit, limits);
    ::close(conn);
    if (done) break;
  }
  ::close(listener);
}

std::optional<int> oauth_listen(shell::Host& host, std::string& error, const ServerLimits& limits) {
  Listener l = listen_loopback();
  if (l.fd < 0) {
    error = l.error;
    return std::nullopt;
  }
  try {
    std::thread([fd = l.fd, &host, limits] {
      serve_oauth_redirect(
          fd, [&host](const std::string& query) { host.emit("oauth-redirect", shell::Json(query)); }, limits);
    }).detach();
  } catch (const std::system_error& e) {
    ::close(l.fd);
    error = std::string("Could not start the sign-in listener: ") + e.what();
    return std::nullopt;
  }
  return l.port;
}

}  // namespace calendar
