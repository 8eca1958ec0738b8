#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include <filesystem>
#include <fstream>

#include "shell/address_map.hpp"
#include "shell/plugins/http.hpp"
#include "shell/plugins/util.hpp"
#include "temp_dir.hpp"

using shell::Json;
using shell::plugins::FetchRequest;
using shell::plugins::HeaderBlock;
using shell::plugins::parse_fetch_request;

TEST(FetchRequestParsing, ReadsMethodHeadersBodyAndLimits) {
  FetchRequest r;
  ASSERT_EQ(parse_fetch_request(Json::parse(R"({"method": "post", "url": "http://localhost:8080/a?b=1",
      "headers": [["Content-Type", "application/json"], ["X-Empty", ""], ["X-Pad", "  v  "]],
      "body": "eyJhIjoxfQ==", "timeoutMs": 1500, "connectTimeoutMs": 20000, "maxRedirections": 0})"), r), "");
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.url, "http://localhost:8080/a?b=1");
  EXPECT_EQ(r.headers, (shell::plugins::HeaderList{{"Content-Type", "application/json"}, {"X-Empty", ""}, {"X-Pad", "v"}}));
  ASSERT_TRUE(r.body.has_value());
  EXPECT_EQ(*r.body, R"({"a":1})");
  EXPECT_EQ(r.timeout_ms, 1500);
  EXPECT_EQ(r.connect_timeout_ms, 20000);
  EXPECT_EQ(r.max_redirections, 0);

  ASSERT_EQ(parse_fetch_request(Json::parse(R"({"url": "https://example.com", "body": null, "headers": {"A": "b"}})"), r), "");
  EXPECT_EQ(r.method, "GET");
  EXPECT_FALSE(r.body.has_value());
  EXPECT_EQ(r.max_redirections, 20);
  EXPECT_EQ(r.timeout_ms, 0);
  EXPECT_EQ(r.headers.size(), 1u);

  ASSERT_EQ(parse_fetch_request(Json::parse(R"({"url": "https://example.com", "method": "PROPFIND"})"), r), "");
  EXPECT_EQ(r.method, "PROPFIND");
}

TEST(FetchRequestParsing, Refusals) {
  struct Case {
    const char* args;
    const char* error_part;
  } cases[] = {
      {R"({"url": "file:///etc/passwd"})", "Only http and https"},
      {R"({"url": "ftp://example.com/x"})", "Only http and https"},
      {R"({"url": "gopher://example.com/"})", "Only http and https"},
      {R"({"url": "data:text/plain,hi"})", "Only http and https"},
      {R"({"url": "/relative/path"})", "Not a valid address"},
      {R"({"url": ""})", "needs a url"},
      {R"({})", "needs a url"},
      {R"({"url": "http://x/", "method": "GE T"})", "Not a request method"},
      {R"({"url": "http://x/", "method": "CONNECT"})", "not allowed"},
      {R"({"url": "http://x/", "headers": [["X-A", "1\r\nX-Injected: 1"]]})", "line break"},
      {R"({"url": "http://x/", "headers": [["Bad Name", "1"]]})", "Not a header name"},
      {R"({"url": "http://x/", "headers": [["X-A"]]})", "pairs"},
      {R"({"url": "http://x/", "headers": "X-A: 1"})", "pairs"},
      {R"({"url": "http://x/", "method": "POST", "body": "not base64!"})", "not valid base64"},
      {R"({"url": "http://x/", "method": "POST", "body": [1, 2]})", "base64 text"},
      {R"({"url": "http://x/", "body": "aGk="})", "cannot have a body"},
      {R"({"url": "http://x/", "timeoutMs": -5})", "timeoutMs"},
      {R"({"url": "http://x/", "maxRedirections": "many"})", "maxRedirections"},
  };
  for (const auto& c : cases) {
    FetchRequest r;
    std::string error = parse_fetch_request(Json::parse(c.args), r);
    EXPECT_NE(error.find(c.error_part), std::string::npos) << c.args << " -> \"" << error << "\"";
  }
}

TEST(FetchRequestParsing, CredentialsChooseTheCookieJar) {
  struct Case {
    const char* args;
    bool cookies;
  } cases[] = {
      {R"({"url": "https://x/"})", true},
      {R"({"url": "https://x/", "credentials": "include"})", true},
      {R"({"url": "https://x/", "credentials": "omit"})", false},
      {R"({"url": "https://x/", "credentials": "same-origin"})", false},
  };
  for (const auto& c : cases) {
    FetchRequest r;
    ASSERT_EQ(parse_fetch_request(Json::parse(c.args), r), "") << c.args;
    EXPECT_EQ(r.cookies, c.cookies) << c.args;
  }
  FetchRequest r;
  EXPECT_NE(parse_fetch_request(Json::parse(R"({"url": "https://x/", "credentials": "OMIT"})"), r).find("credentials must be"),
            std::string::npos);
}

TEST(FetchScope, PatternsOfTheConfiguration) {
  using shell::plugins::in_http_scope;
  const std::vector<std::string> web = {"https://*", "http://*"};
  EXPECT_TRUE(in_http_scope("https://calendar.example/a.ics", web));
  EXPECT_TRUE(in_http_scope("http://localhost:8080/", web));
  const std::vector<std::string> one = {"https://graph.microsoft.com/*"};
  EXPECT_TRUE(in_http_scope("https://graph.microsoft.com/v1.0/me", one));
  EXPECT_FALSE(in_http_scope("https://graph.microsoft.com.evil.example/v1.0/me", one));
  EXPECT_FALSE(in_http_scope("http://graph.microsoft.com/v1.0/me", one));
  EXPECT_FALSE(in_http_scope("https://example.com/", {}));
}

TEST(TestAddressMap, EntriesOfFourFields) {
  auto map = shell::parse_address_map(" a.example:443:localhost:9000, bad-entry,:443:x:1 ,b.example:443:localhost:9001", "/tmp/ca.pem");
  EXPECT_EQ(map.connect_to, (std::vector<std::string>{"a.example:443:localhost:9000", "b.example:443:localhost:9001"}));
  EXPECT_EQ(map.ca_file, "/tmp/ca.pem");
  EXPECT_TRUE(shell::parse_address_map("", "").connect_to.empty());
}

TEST(FetchBase64, StrictDecoding) {
  using shell::plugins::base64_decode;
  EXPECT_EQ(base64_decode(""), std::string());
  EXPECT_EQ(base64_decode("aGk="), std::string("hi"));
  EXPECT_EQ(base64_decode("aGk"), std::string("hi"));
  EXPECT_EQ(base64_decode("AP8A"), std::string("\0\xff\0", 3));
  EXPECT_EQ(base64_decode("aGk=\n"), std::nullopt);
  EXPECT_EQ(base64_decode("a"), std::nullopt);
  EXPECT_EQ(base64_decode("a-_b"), std::nullopt);
}

TEST(FetchHeaderBlock, StatusLinesFoldingAndTheEnd) {
  HeaderBlock b;
  EXPECT_FALSE(b.add_line("HTTP/1.1 404 Not Found\r\n"));
  EXPECT_FALSE(b.add_line("Content-Type: text/plain\r\n"));
  EXPECT_FALSE(b.add_line("X-Long: one\r\n"));
  EXPECT_FALSE(b.add_line("  two\r\n"));
  EXPECT_FALSE(b.add_line("Set-Cookie: a=1\r\n"));
  EXPECT_FALSE(b.add_line("Set-Cookie: b=2\r\n"));
  EXPECT_TRUE(b.add_line("\r\n"));
  EXPECT_EQ(b.status, 404);
  EXPECT_EQ(b.reason, "Not Found");
  EXPECT_EQ(b.get("content-type"), "text/plain");
  EXPECT_EQ(b.get("X-LONG"), "one two");
  EXPECT_EQ(b.headers.size(), 4u);  // repeated headers stay separate

  // A new status line (the next response after an interim one or a redirect) starts afresh.
  EXPECT_FALSE(b.add_line("HTTP/2 200\r\n"));
  EXPECT_EQ(b.status, 200);
  EXPECT_EQ(b.reason, "");
  EXPECT_TRUE(b.headers.empty());
  EXPECT_EQ(shell::plugins::status_text(200), "OK");
  EXPECT_EQ(shell::plugins::status_text(299), "");
}

using fake::TempDir;

TEST(FetchCookieJar, WrittenPrivateKeepsPersistentCookiesAndReadsBack) {
  TempDir dir;
  auto jar = dir.path / "data" / ".cookies";
  std::filesystem::create_directories(jar.parent_path());
  {
    std::ofstream old(jar);
    old << "stale\n";
  }
  ::chmod(jar.c_str(), 0644);
  mode_t old_mask = ::umask(0);  // a permissive umask must not widen the jar's mode
  std::string error = shell::plugins::write_cookie_jar(
      jar, {"localhost\tFALSE\t/\tFALSE\t4102444800\tsid\tabc",
            "#HttpOnly_localhost\tFALSE\t/\tFALSE\t4102444800\thid\tdef",
            "localhost\tFALSE\t/\tFALSE\t0\tsession\tgone", "broken line"});
  ::umask(old_mask);
  ASSERT_EQ(error, "");
  struct stat st {};
  ASSERT_EQ(::stat(jar.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto lines = shell::plugins::read_cookie_jar(jar);
  EXPECT_EQ(lines, (std::vector<std::string>{"localhost\tFALSE\t/\tFALSE\t4102444800\tsid\tabc",
                                             "#HttpOnly_localhost\tFALSE\t/\tFALSE\t4102444800\thid\tdef"}));
  EXPECT_TRUE(shell::plugins::read_cookie_jar(dir.path / "missing").empty());
}

// A server that takes the connection and never answers: without timeoutMs the low-speed limit
// ends the transfer; with it, the page's own limit does.
TEST(FetchTimeLimits, AServerThatNeverAnswersDoesNotHoldTheTransfer) {
  int server = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(server, 8), 0);
  ::getsockname(server, reinterpret_cast<sockaddr*>(&a), &len);
  const std::string url = "http://localhost:" + std::to_string(ntohs(a.sin_port)) + "/";

  struct Case {
    long timeout_ms;
    double at_most_s;
  } cases[] = {{0, 8.0}, {700, 4.0}};
  for (const auto& c : cases) {
    FetchRequest r;
    r.url = url;
    r.timeout_ms = c.timeout_ms;
    shell::plugins::FetchLimits limits;
    limits.low_speed_seconds = 2;
    CURL* h = curl_easy_init();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    shell::plugins::set_time_limits(h, r, limits);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(curl_easy_perform(h), CURLE_OPERATION_TIMEDOUT) << c.timeout_ms;
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), c.at_most_s);
    curl_easy_cleanup(h);
  }
  ::close(server);
}
