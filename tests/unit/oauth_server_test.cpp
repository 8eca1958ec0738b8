// The sign-in loopback server: its answers byte for byte, and a real listener on 127.0.0.1.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "signin/oauth_server.hpp"
#include "fake_host.hpp"

namespace {

using namespace std::chrono_literals;

// Returns what follows the first blank line. The response must have one: without it find gives
// npos, and adding 4 wraps round to offset 3.
std::string body_of(const std::string& response) { return response.substr(response.find("\r\n\r\n") + 4); }

TEST(RedirectAnswers, PagesAndNotFoundByteForByte) {
  EXPECT_EQ(signin::kNotFoundResponse.size(), 45u);
  const std::string in = signin::redirect_response("code=abc&state=s");
  const std::string out = signin::redirect_response("error=access_denied&state=s");
  // Sizes count bytes, as Content-Length does. The 3 bytes between the pages match their headings:
  // "You’re signed in" takes 18 bytes, as its apostrophe is three in UTF-8, and "Sign-in was
  // cancelled" takes 21.
  EXPECT_EQ(body_of(in).size(), 329u);
  EXPECT_EQ(body_of(out).size(), 332u);
  EXPECT_EQ(in.substr(0, in.find("\r\n\r\n") + 4),
            "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 329\r\nConnection: close\r\n\r\n");
  EXPECT_NE(body_of(in).find("<h2>You\u2019re signed in</h2>"), std::string::npos);
  EXPECT_NE(body_of(out).find("<h2>Sign-in was cancelled</h2>"), std::string::npos);
  // The text searched for is 65 bytes long, so finding it at 264 in a body of 329 shows that it
  // ends the page.
  EXPECT_EQ(body_of(in).rfind("</h2><p>You can close this tab and go back to Lettrick.</p></div>"), 264u);
  EXPECT_EQ(body_of(signin::redirect_response("error_code=7")).size(), 329u);  // "code=" anywhere
  EXPECT_EQ(body_of(signin::redirect_response("")).size(), 332u);
}

TEST(RedirectAnswers, RequestTargetAndQuery) {
  struct Case {
    std::string received;
    std::string target;
    // No value means the target has no question mark; an empty string means nothing follows it, as
    // in "/?". The query starts after the first question mark, so "/?a=1?b=2" keeps the second
    // one.
    std::optional<std::string> query;
  } cases[] = {
      {"GET /?code=abc&state=s HTTP/1.1\r\nHost: x\r\n\r\n", "/?code=abc&state=s", "code=abc&state=s"},
      {"GET /favicon.ico HTTP/1.1\r\n\r\n", "/favicon.ico", std::nullopt},
      {"GET", "/", std::nullopt},
      {"", "/", std::nullopt},
      {"GET /? HTTP/1.1", "/?", ""},
      {"GET\u3000/?a=1?b=2\u00a0HTTP/1.1", "/?a=1?b=2", "a=1?b=2"},  // Unicode white space splits
      {"GET /?x=\xff\xfe HTTP/1.1", "/?x=\uFFFD\uFFFD", "x=\uFFFD\uFFFD"},
      {"  GET\t\t/p?q  HTTP/1.1", "/p?q", "q"},
  };
  // A run of white space counts as one separator and leading white space is skipped, so the last
  // row still finds "/p?q" as its second word. With no second word the target falls back to "/".
  // Bytes that are not UTF-8, here 0xff and 0xfe, become one U+FFFD apiece.
  for (const auto& c : cases) {
    auto target = signin::request_target(c.received);
    EXPECT_EQ(target, c.target) << c.received;
    EXPECT_EQ(signin::query_of(target), c.query) << c.received;
  }
}

// Connects to the port; -1 when refused.
int connect_to(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Collects bytes until the peer closes or recv fails, then closes fd, so the caller must not use
// it again. It has no time limit of its own and relies on the server ending the connection.
std::string read_all(int fd) {
  std::string got;
  char buf[4096];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) got.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return got;
}

// Sends `request` (unless empty) to the port and returns everything the server answered.
std::string exchange(int port, const std::string& request, bool send_nothing = false) {
  int fd = connect_to(port);
  if (fd < 0) return "refused";
  // MSG_NOSIGNAL turns a send to a closed connection into an error; without it SIGPIPE could end
  // the whole test program.
  if (!send_nothing) ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  return read_all(fd);
}

bool wait_for(const std::function<bool()>& ok, std::chrono::milliseconds limit = 20s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!ok()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// A listener whose requests are read for at most `receive_timeout`.
std::optional<int> listen_for(fake::FakeHost& host, std::chrono::milliseconds receive_timeout) {
  signin::ServerLimits limits;
  limits.receive_timeout = receive_timeout;
  std::string error;
  auto port = signin::oauth_listen(host, error, limits);
  // A failed listen is reported here but still returned as an empty optional, so callers assert on
  // it before dereferencing.
  EXPECT_TRUE(port) << error;
  return port;
}

TEST(LoopbackServer, NotFoundUntilTheRedirectThenTheEventAndTheListenerCloses) {
  fake::FakeHost host;
  auto port = listen_for(host, 300ms);
  ASSERT_TRUE(port);

  EXPECT_EQ(exchange(*port, "GET /favicon.ico HTTP/1.1\r\n\r\n"), signin::kNotFoundResponse);
  EXPECT_EQ(exchange(*port, "", true), signin::kNotFoundResponse);  // sends nothing: empty request
  EXPECT_EQ(exchange(*port, "GET"), signin::kNotFoundResponse);
  {
    std::lock_guard g(host.mutex);
    EXPECT_TRUE(host.events.empty());
  }
  EXPECT_EQ(exchange(*port, "GET /?code=abc&state=s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"),
            signin::redirect_response("code=abc&state=s"));
  // Having read the answer does not prove that the event has been recorded yet, so the test waits
  // for it.
  ASSERT_TRUE(wait_for([&] {
    std::lock_guard g(host.mutex);
    return !host.events.empty();
  }));
  {
    std::lock_guard g(host.mutex);
    ASSERT_EQ(host.events.size(), 1u);
    EXPECT_EQ(host.events[0].target, "");
    EXPECT_EQ(host.events[0].event, "oauth-redirect");
    EXPECT_EQ(host.events[0].payload, "code=abc&state=s");
  }
  EXPECT_TRUE(wait_for([&] { return exchange(*port, "GET /?code=again HTTP/1.1\r\n\r\n") == "refused"; }));
}

TEST(LoopbackServer, TwoServersOnTwoPortsAndTheDeadlineClosesSilently) {
  fake::FakeHost host;
  signin::ServerLimits short_life;
  short_life.lifetime = 400ms;
  short_life.receive_timeout = 100ms;
  std::string error;
  auto first = signin::oauth_listen(host, error);
  auto second = signin::oauth_listen(host, error, short_life);
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);

  // Probes that send nothing get the not-found answer until the deadline, then are refused.
  EXPECT_TRUE(wait_for([&] { return exchange(*second, "", true) == "refused"; }));
  exchange(*first, "GET /?error=access_denied&state=s HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(wait_for([&] {
    std::lock_guard g(host.mutex);
    return !host.events.empty();
  }));
  // Held to the end of the test. Being declared after host, the guard unlocks before host is
  // destroyed.
  std::lock_guard g(host.mutex);
  // One event from two servers: the one that reached its deadline reported nothing.
  ASSERT_EQ(host.events.size(), 1u);
  EXPECT_EQ(host.events[0].payload, "error=access_denied&state=s");
}

TEST(LoopbackServer, ARequestLineInPiecesAndASilentConnectionBesideIt) {
  fake::FakeHost host;
  std::string error;
  auto port = signin::oauth_listen(host, error);
  ASSERT_TRUE(port) << error;
  // A connection that sends nothing does not hold off the browser's.
  int silent = connect_to(*port);
  ASSERT_GE(silent, 0);
  int fd = connect_to(*port);
  ASSERT_GE(fd, 0);
  const auto start = std::chrono::steady_clock::now();
  ::send(fd, "GET /?code=ab", 13, MSG_NOSIGNAL);
  // The first piece has no line feed, so the server has to keep it and read on. The pause makes it
  // likely that the pieces arrive apart.
  std::this_thread::sleep_for(300ms);
  ::send(fd, "c&state=s HTTP/1.1\r\nHost: x\r\n\r\n", 32, MSG_NOSIGNAL);
  EXPECT_EQ(read_all(fd), signin::redirect_response("code=abc&state=s"));
  // The silent connection is still open here, so the bound is there to catch an answer held up by
  // it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
  ASSERT_TRUE(wait_for([&] {
    std::lock_guard g(host.mutex);
    return !host.events.empty();
  }));
  {
    std::lock_guard g(host.mutex);
    EXPECT_EQ(host.events[0].payload, "code=abc&state=s");
  }
  ::close(silent);
}

TEST(LoopbackServer, ARequestEndsAtTheLineFeedTheBufferOrTheTimeOut) {
  fake::FakeHost host;
  auto port = listen_for(host, 400ms);
  ASSERT_TRUE(port);
  // 8192 bytes without a line feed: taken as they are, at once.
  const std::string full(signin::kReceiveBytes, 'A');
  EXPECT_EQ(exchange(*port, full.c_str()), signin::kNotFoundResponse);
  // What follows the first line feed is not read as part of the request line.
  EXPECT_EQ(exchange(*port, "GET /favicon.ico\n?code=late HTTP/1.1\r\n\r\n"), signin::kNotFoundResponse);
  // No line feed and then silence: what arrived counts once the time is up.
  EXPECT_EQ(exchange(*port, "GET /?code=abc HTTP/1.1"), signin::redirect_response("code=abc"));
}

TEST(LoopbackServer, ANewListenerPastTheCapEndsTheOldest) {
  fake::FakeHost host;
  std::string error;
  std::vector<int> ports;
  // One more than the cap, so this test's first listener has to be ended however many earlier
  // tests left running.
  for (std::size_t i = 0; i < signin::kMaxListeners + 1; ++i) {
    auto port = signin::oauth_listen(host, error);
    ASSERT_TRUE(port) << error;
    ports.push_back(*port);
  }
  // Earlier tests' listeners are ended first; this test's first one goes last.
  EXPECT_TRUE(wait_for([&] {
    int fd = connect_to(ports.front());
    if (fd >= 0) ::close(fd);
    return fd < 0;
  }));
  for (std::size_t i = 1; i < ports.size(); ++i)
    EXPECT_EQ(exchange(ports[i], "GET /favicon.ico HTTP/1.1\r\n\r\n"), signin::kNotFoundResponse) << i;
}

}  // namespace
