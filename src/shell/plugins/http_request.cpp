// Fetch requests: their arguments, scope, header blocks and the cookie jar file.
#include "shell/plugins/http.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "shell/address_map.hpp"
#include "shell/gtk/shell.hpp"
#include "shell/plugins/opener.hpp"
#include "shell/plugins/util.hpp"

namespace shell::plugins {

std::string lower_ascii(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

namespace {

// Method and header names both pass through here. The token characters leave out spaces, colons
// and line breaks, so a name such as "X: y" is refused and cannot add a second field to the
// request. An empty text is no token.
bool is_token(const std::string& s) {
  if (s.empty()) return false;
  static const std::string extra = "!#$%&'*+-.^_`|~";
  for (unsigned char c : s)
    if (!std::isalnum(c) && extra.find(static_cast<char>(c)) == std::string::npos) return false;
  return true;
}

// Forbids just the three bytes that would end or cut a header line; other bytes, including those
// above 0x7f, pass.
bool is_header_value(const std::string& s) {
  for (unsigned char c : s)
    if (c == '\r' || c == '\n' || c == '\0') return false;
  return true;
}

// Blanks go from both ends, line breaks from the end alone: " a b \r\n" gives "a b". A text of
// nothing but blanks gives "", since the two indexes meet.
std::string trim(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r' || s[b - 1] == '\n')) --b;
  return std::string(s.substr(a, b - a));
}

// An empty result means either absent (or null) or refused; `error` tells them apart and is
// written only on refusal. The caller can therefore read several keys in a row and check `error`
// once at the end.
std::optional<long> whole_number(const Json& args, const char* key, std::string& error) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::nullopt;
  // The type test comes first so that the value is read as a double only when it is a number. The
  // cap of 1e9, about 11.5 days in milliseconds, keeps the result within a 32-bit long.
  if (!it->is_number() || !std::isfinite(it->get<double>()) || it->get<double>() < 0 ||
      it->get<double>() > 1e9) {
    error = std::string(key) + " must be a number of zero or more";
    return std::nullopt;
  }
  // Fractions are rounded, not refused: 2.5 becomes 3 and 0.4 becomes 0.
  return static_cast<long>(std::llround(it->get<double>()));
}

}  // namespace

// `out` is reset first and filled step by step, so after a refusal it may hold part of the
// request; use it only when "" is returned. The method is read before the body because the body
// check depends on it.
std::string parse_fetch_request(const Json& args, FetchRequest& out) {
  out = FetchRequest{};
  if (!args.is_object()) return "The request must be an object";
  auto url = text_arg(args, "url");
  if (!url || url->empty()) return "The request needs a url";

  if (auto method = text_arg(args, "method")) {
    if (!is_token(*method)) return "Not a request method: " + *method;
    std::string up = *method;
    std::transform(up.begin(), up.end(), up.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // Tested on the upper-cased copy, so "connect" is refused as well.
    if (up == "CONNECT" || up == "TRACE" || up == "TRACK") return "The method " + up + " is not allowed";
    // The standard methods are matched in any case, as browsers do; others are kept as given.
    static const char* standard[] = {"DELETE", "GET", "HEAD", "OPTIONS", "POST", "PUT", "PATCH"};
    // "get" becomes "GET", while "purge" is stored as "purge".
    out.method = std::find(std::begin(standard), std::end(standard), up) != std::end(standard) ? up : *method;
  }

  // The address: absolute, http or https, with a host.
  if (auto colon = url->find(':'); colon != std::string::npos && colon > 0) {
    // This early look at the scheme gives a clear reason before libcurl parses anything. It also
    // catches a host and port without a scheme: in "localhost:8080" the part before the colon
    // reads as the scheme "localhost". A text without a colon, or one starting with a digit, goes
    // on to libcurl.
    std::string given = lower_ascii(url->substr(0, colon));
    bool scheme_like = std::all_of(given.begin(), given.end(), [](unsigned char c) {
      return std::isalnum(c) || c == '+' || c == '-' || c == '.';
    });
    if (scheme_like && std::isalpha(static_cast<unsigned char>(given[0])) && given != "http" && given != "https")
      return "Only http and https addresses can be fetched, not " + *url;
  }
  CURLU* u = curl_url();
  // The flag lets libcurl parse schemes it was not built with, so the scheme test below decides.
  // No default scheme is asked for, so an address without one fails here.
  CURLUcode rc = curl_url_set(u, CURLUPART_URL, url->c_str(), CURLU_NON_SUPPORT_SCHEME);
  char* scheme = nullptr;
  char* host = nullptr;
  std::string error;
  if (rc != CURLUE_OK) {
    error = "Not a valid address: " + *url;
  } else {
    curl_url_get(u, CURLUPART_SCHEME, &scheme, 0);
    curl_url_get(u, CURLUPART_HOST, &host, 0);
    std::string s = scheme ? lower_ascii(scheme) : "";
    if (s != "http" && s != "https") error = "Only http and https addresses can be fetched, not " + *url;
    else if (!host || !*host) error = "The address names no host: " + *url;
  }
  // The stored address is the one libcurl rebuilt from its parsed parts, not the caller's text, so
  // later steps work on what was checked here.
  if (error.empty()) {
    char* full = nullptr;
    if (curl_url_get(u, CURLUPART_URL, &full, 0) == CURLUE_OK && full) out.url = full;
    curl_free(full);
  }
  // libcurl hands out each part as its own allocation, to be freed apart from the handle. The
  // reason is kept in `error` rather than returned at once so that every path reaches these calls;
  // freeing a null part does nothing.
  curl_free(scheme);
  curl_free(host);
  curl_url_cleanup(u);
  if (!error.empty()) return error;

  if (auto it = args.find("headers"); it != args.end() && !it->is_null()) {
    // Serves both accepted shapes, the list of pairs and the object. The line break test sees the
    // value before trimming, so even a trailing "\r\n" is refused instead of quietly removed.
    auto add = [&](const Json& name, const Json& value) -> std::string {
      if (!name.is_string() || !value.is_string()) return "Header names and values must be texts";
      std::string n = name.get<std::string>(), v = value.get<std::string>();
      if (!is_token(n)) return "Not a header name: " + n;
      if (!is_header_value(v)) return "The value of the header " + n + " contains a line break";
      out.headers.emplace_back(n, trim(v));
      return "";
    };
    if (it->is_array()) {
      // The list form keeps order and repeated names: two pairs with the same name become two
      // headers.
      for (const auto& pair : *it) {
        if (!pair.is_array() || pair.size() != 2) return "Headers must be pairs of name and value";
        if (auto e = add(pair[0], pair[1]); !e.empty()) return e;
      }
    } else if (it->is_object()) {
      for (const auto& [name, value] : it->items())
        if (auto e = add(Json(name), value); !e.empty()) return e;
    } else {
      return "Headers must be pairs of name and value";
    }
  }

  if (auto it = args.find("body"); it != args.end() && !it->is_null()) {
    if (!it->is_string()) return "The body must be base64 text";
    auto bytes = base64_decode(it->get<std::string>());
    if (!bytes) return "The body is not valid base64";
    // Standard methods are already in upper case here, so a body given with "get" is caught too.
    if (out.method == "GET" || out.method == "HEAD") return "A " + out.method + " request cannot have a body";
    out.body = std::move(*bytes);
  }

  if (auto it = args.find("credentials"); it != args.end() && !it->is_null()) {
    std::string mode = it->is_string() ? it->get<std::string>() : "";
    // `cookies` is true after the reset, so "include" and a missing key need no assignment. A
    // value that is not a text was turned into "" above and ends in the refusal.
    if (mode == "omit" || mode == "same-origin") out.cookies = false;
    else if (mode != "include") return "credentials must be \"omit\", \"same-origin\" or \"include\"";
  }

  // All three keys are read even after a refusal, and the last refusal is the one reported. A
  // missing key keeps the default: no maxRedirections means 20, while an explicit 0 is stored as
  // 0.
  if (auto n = whole_number(args, "timeoutMs", error)) out.timeout_ms = *n;
  if (auto n = whole_number(args, "connectTimeoutMs", error)) out.connect_timeout_ms = *n;
  if (auto n = whole_number(args, "maxRedirections", error)) out.max_redirections = *n;
  return error;
}

void set_time_limits(void* curl_handle, const FetchRequest& r, const FetchLimits& limits) {
  CURL* h = static_cast<CURL*>(curl_handle);
  if (r.timeout_ms > 0) {
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, r.timeout_ms);
  } else {
    // libcurl applies this check only when both options are set: a speed in bytes per second, and
    // how many seconds the transfer may stay below it.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, limits.low_speed_seconds);
  }
  if (r.connect_timeout_ms > 0) curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, r.connect_timeout_ms);
}

// An empty scope covers nothing. The comparison is case-sensitive and "*" also runs across "/" and
// ":".
bool in_http_scope(const std::string& url, const std::vector<std::string>& scope) {
  return std::any_of(scope.begin(), scope.end(), [&](const std::string& p) { return glob_match(p, url); });
}

std::string status_text(long code) {
  static const std::map<long, const char*> reasons = {
      {100, "Continue"}, {101, "Switching Protocols"}, {200, "OK"}, {201, "Created"}, {202, "Accepted"},
      {203, "Non-Authoritative Information"}, {204, "No Content"}, {205, "Reset Content"},
      {206, "Partial Content"}, {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"},
      {303, "See Other"}, {304, "Not Modified"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"},
      {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"},
      {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"}, {408, "Request Timeout"},
      {409, "Conflict"}, {410, "Gone"}, {411, "Length Required"}, {412, "Precondition Failed"},
      {413, "Content Too Large"}, {414, "URI Too Long"}, {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"}, {422, "Unprocessable Content"}, {425, "Too Early"},
      {426, "Upgrade Required"}, {428, "Precondition Required"}, {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"}, {500, "Internal Server Error"}, {501, "Not Implemented"},
      {502, "Bad Gateway"}, {503, "Service Unavailable"}, {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"}};
  auto it = reasons.find(code);
  return it == reasons.end() ? "" : it->second;
}

bool HeaderBlock::add_line(std::string_view line) {
  std::string text = trim(line);
  // Judged on the raw line, since trimming removes the leading blank. A line of blanks alone thus
  // counts as a continuation and does not end the block.
  bool folded = !line.empty() && (line[0] == ' ' || line[0] == '\t');
  if (text.empty() && !folded) return true;
  if (text.rfind("HTTP/", 0) == 0) {
    // A new status line starts over, so when several responses arrive in turn, as with redirects
    // or an interim 100, only the headers of the latest remain.
    clear();
    // "HTTP/1.1 200 OK" or "HTTP/2 200"
    auto sp = text.find(' ');
    if (sp != std::string::npos) {
      // For "HTTP/1.1 404 Not Found" the first space is at 8 and the second at 12, giving 404 and
      // "Not Found". "HTTP/2 200" has no second space, so the reason stays empty.
      status = std::strtol(text.c_str() + sp + 1, nullptr, 10);
      auto sp2 = text.find(' ', sp + 1);
      reason = sp2 == std::string::npos ? "" : trim(std::string_view(text).substr(sp2 + 1));
    }
    return false;
  }
  if (folded) {
    // A continuation joins the previous value with one space; with no header before it, it is
    // dropped.
    if (!headers.empty()) headers.back().second += (headers.back().second.empty() ? "" : " ") + text;
    return false;
  }
  // Only the first colon splits, so "Host: a:80" keeps "a:80" as its value. A line without a name
  // is skipped and does not end the block.
  auto colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  headers.emplace_back(trim(std::string_view(text).substr(0, colon)), trim(std::string_view(text).substr(colon + 1)));
  return false;
}

// Names match in any case and the first match wins; repeated headers such as Set-Cookie have to be
// read from `headers`.
std::optional<std::string> HeaderBlock::get(std::string_view name) const {
  std::string want = lower_ascii(std::string(name));
  for (const auto& [n, v] : headers)
    if (lower_ascii(n) == want) return v;
  return std::nullopt;
}

// The text goes to a temporary file beside the jar, which is then renamed over it. A reader sees
// the old jar or the new one, and a failed write leaves the old one in place.
std::string write_cookie_jar(const std::filesystem::path& path, const std::vector<std::string>& lines) {
  std::string text = "# Netscape HTTP Cookie File\n";
  for (const auto& line : lines) {
    // Fields: domain, subdomains, path, secure, expiry, name, value. Expiry 0: a session cookie.
    std::vector<std::string> f;
    size_t start = 0;
    for (;;) {
      auto tab = line.find('\t', start);
      // Empty fields are kept, so the expiry stays at index 4 even when an earlier field is empty.
      f.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    if (f.size() < 7 || f[4] == "0" || f[4].empty()) continue;
    // A line break inside a cookie would be read back as two lines.
    if (line.find('\n') != std::string::npos) continue;
    text += line + "\n";
  }
  std::error_code ec;
  // The error is not looked at: if the folder is still missing, the open below fails and reports
  // it.
  std::filesystem::create_directories(path.parent_path(), ec);
  std::filesystem::path tmp = path;
  tmp += ".tmp";
  // O_TRUNC clears what an interrupted run left behind, and O_NOFOLLOW makes the open fail if the
  // temporary name is a symbolic link.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return "Could not write the cookie jar: " + std::string(std::strerror(errno));
  ::fchmod(fd, 0600);  // an older temporary file keeps its mode otherwise
  size_t done = 0;
  bool ok = true;
  // One write may take only part of the text, so the loop goes on from `done`; an interrupted call
  // is repeated.
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // Saved now because the close below may change errno.
  int err = errno;
  if (::close(fd) != 0) ok = false;
  // The rename runs only after a complete write and a successful close, so a shortened file never
  // replaces the jar.
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    // With `ok` still true it was the rename that failed; its errno is taken before the unlink can
    // change it.
    if (ok) err = errno;
    ::unlink(tmp.c_str());
    return "Could not write the cookie jar: " + std::string(std::strerror(err));
  }
  return "";
}

// A file that cannot be opened yields no lines, the same as an empty one.
std::vector<std::string> read_cookie_jar(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    // libcurl marks HttpOnly cookies with this prefix, so they look like comments; skipping them
    // would lose those cookies.
    if (line[0] == '#' && line.rfind("#HttpOnly_", 0) != 0) continue;
    lines.push_back(line);
  }
  return lines;
}

}  // namespace shell::plugins
