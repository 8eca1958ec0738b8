#include "signin/oauth_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>
#include <system_error>
#include <thread>

#include "platform/utf8.hpp"

namespace signin {
namespace {

using Clock = std::chrono::steady_clock;
// After poll or accept fails for want of memory or descriptors, before trying again.
constexpr auto kPollBackOff = std::chrono::milliseconds(150);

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

// The answer to one request, and whether it carried the redirect (the listener's work is done).
bool answer_request(int conn, const std::string& received, const std::function<void(const std::string&)>& emit) {
  auto query = query_of(request_target(received));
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

// Every listener and the connections they accepted, served by one thread with poll().
class LoopbackServers {
 public:
  static LoopbackServers& instance() {
    static auto* servers = new LoopbackServers;  // lives as long as the process, like its thread
    return *servers;
  }

  std::string add(int fd, std::function<void(const std::string&)> emit, const ServerLimits& limits) {
    std::lock_guard lock(mutex_);
    if (!started_) {
      try {
        std::thread([this] { loop(); }).detach();
      } catch (const std::system_error& e) {
        ::close(fd);
        return std::string("Could not start the sign-in listener: ") + e.what();
      }
      started_ = true;
    }
    incoming_.push_back(Server{fd, std::move(emit), limits, Clock::now() + limits.lifetime});
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
    return "";
  }

 private:
  struct Server {
    int fd;
    std::function<void(const std::string&)> emit;
    ServerLimits limits;
    Clock::time_point deadline;
  };
  struct Connection {
    int fd;
    int listener;
    std::string received;
    Clock::time_point deadline;
  };

  LoopbackServers() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

  void close_server(std::size_t i) {
    int fd = servers_[i].fd;
    for (std::size_t c = connections_.size(); c-- > 0;)
      if (connections_[c].listener == fd) close_connection(c);
    ::close(fd);
    servers_.erase(servers_.begin() + static_cast<std::ptrdiff_t>(i));
  }

  void close_connection(std::size_t c) {
    ::close(connections_[c].fd);
    connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(c));
  }

  Server* server_of(int listener) {
    for (auto& s : servers_)
      if (s.fd == listener) return &s;
    return nullptr;
  }

  void take_incoming() {
    std::uint64_t count;
    [[maybe_unused]] auto n = ::read(wake_, &count, sizeof count);
    std::lock_guard lock(mutex_);
    for (auto& s : incoming_) {
      if (servers_.size() >= kMaxListeners) close_server(0);
      servers_.push_back(std::move(s));
    }
    incoming_.clear();
  }

  void accept_all(std::size_t i) {
    for (;;) {
      int conn = ::accept4(servers_[i].fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (conn < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) return;
        if (passing_accept_error(errno)) {
          // Out of descriptors or memory: the listener stays readable, so do not spin.
          std::this_thread::sleep_for(kPollBackOff);
          return;
        }
        close_server(i);
        return;
      }
      if (connections_.size() >= kMaxConnections) close_connection(0);
      connections_.push_back(
          Connection{conn, servers_[i].fd, {}, Clock::now() + servers_[i].limits.receive_timeout});
    }
  }

  // Reads what arrived; true when the request is complete (a line feed, full, closed or failed).
  static bool read_some(Connection& c) {
    char buf[kReceiveBytes];
    for (;;) {
      ssize_t n = ::recv(c.fd, buf, kReceiveBytes - c.received.size(), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
      if (n <= 0) return true;
      c.received.append(buf, static_cast<std::size_t>(n));
      if (c.received.find('\n') != std::string::npos || c.received.size() >= kReceiveBytes) return true;
    }
  }

  // Answers connection `c` with what it sent and closes it; ends its listener after the redirect.
  void finish_connection(std::size_t c) {
    Connection conn = connections_[c];
    connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(c));
    Server* server = server_of(conn.listener);
    auto line_end = conn.received.find('\n');
    if (line_end != std::string::npos) conn.received.resize(line_end + 1);
    bool done = server && answer_request(conn.fd, conn.received, server->emit);
    ::close(conn.fd);
    if (done)
      for (std::size_t i = 0; i < servers_.size(); ++i)
        if (servers_[i].fd == conn.listener) close_server(i);
  }

  void loop() {
    std::vector<pollfd> fds;
    for (;;) {
      const auto now = Clock::now();
      for (std::size_t i = servers_.size(); i-- > 0;)
        if (now >= servers_[i].deadline) close_server(i);
      for (std::size_t c = connections_.size(); c-- > 0;)
        if (now >= connections_[c].deadline) finish_connection(c);

      auto next = Clock::time_point::max();
      for (const auto& s : servers_) next = std::min(next, s.deadline);
      for (const auto& c : connections_) next = std::min(next, c.deadline);
      int timeout = -1;  // nothing to wait for: sleep until a listener arrives
      if (next != Clock::time_point::max())
        timeout = static_cast<int>(
            std::chrono::ceil<std::chrono::milliseconds>(std::max(next - now, Clock::duration::zero())).count());

      fds.clear();
      fds.push_back({wake_, POLLIN, 0});
      for (const auto& s : servers_) fds.push_back({s.fd, POLLIN, 0});
      for (const auto& c : connections_) fds.push_back({c.fd, POLLIN, 0});
      const std::size_t listeners = servers_.size();
      if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) std::this_thread::sleep_for(kPollBackOff);

      // Connections first (by fd: the lists change while they are served), then listeners.
      for (std::size_t k = 1 + listeners; k < fds.size(); ++k) {
        if (!fds[k].revents) continue;
        for (std::size_t c = 0; c < connections_.size(); ++c)
          if (connections_[c].fd == fds[k].fd) {
            if (read_some(connections_[c])) finish_connection(c);
            break;
          }
      }
      for (std::size_t k = 1; k < 1 + listeners; ++k) {
        if (!fds[k].revents) continue;
        for (std::size_t i = 0; i < servers_.size(); ++i)
          if (servers_[i].fd == fds[k].fd) {
            accept_all(i);
            break;
          }
      }
      if (fds[0].revents) take_incoming();
    }
  }

  std::mutex mutex_;  // guards incoming_ and started_
  std::vector<Server> incoming_;
  bool started_ = false;
  int wake_;
  // The thread's own.
  std::vector<Server> servers_;
  std::vector<Connection> connections_;
};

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

std::string serve_oauth_redirect(int listener, std::function<void(const std::string&)> emit,
                                 const ServerLimits& limits) {
  return LoopbackServers::instance().add(listener, std::move(emit), limits);
}

std::optional<int> oauth_listen(shell::Host& host, std::string& error, const ServerLimits& limits) {
  Listener l = listen_loopback();
  if (l.fd < 0) {
    error = l.error;
    return std::nullopt;
  }
  error = serve_oauth_redirect(
      l.fd, [&host](const std::string& query) { host.emit("oauth-redirect", shell::Json(query)); }, limits);
  if (!error.empty()) return std::nullopt;
  return l.port;
}

}  // namespace signin
