#pragma once
// HTTP fetch for the pages over libcurl: http and https only, streamed bodies, a persistent
// cookie jar.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/json.hpp"
#include "shell/plugin.hpp"

namespace shell::plugins {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct FetchRequest {
  std::string method = "GET";
  std::string url;
  HeaderList headers;
  std::optional<std::string> body;  // the bytes
  long timeout_ms = 0;              // whole request; 0: none
  long connect_timeout_ms = 0;      // 0: libcurl's default
  long max_redirections = 20;       // 0: redirects are answered, not followed
  bool cookies = true;              // false: no cookie jar for this request (credentials "omit")
};

// Reads the fetch arguments {method, url, headers: [[name, value], ...], body: base64 or null,
// timeoutMs?, connectTimeoutMs?, maxRedirections?, credentials?}. `credentials` is "include"
// (the default: the cookie jar), or "omit" or "same-origin" (no page origin is ever the
// address's, so neither sends nor keeps cookies). Returns "" or the reason they are refused.
std::string parse_fetch_request(const Json& args, FetchRequest& out);

// ASCII lower case, for header names.
std::string lower_ascii(std::string s);

// Whether the configuration's HTTP scope (patterns with "*" wildcards) covers `url`.
bool in_http_scope(const std::string& url, const std::vector<std::string>& scope);

// The standard reason phrase of a status code ("" when unknown).
std::string status_text(long code);

// One header block as libcurl hands it over, line by line.
struct HeaderBlock {
  long status = 0;
  std::string reason;
  HeaderList headers;
  // Takes one line (with its line break). Returns true when the line ended the block.
  bool add_line(std::string_view line);
  std::optional<std::string> get(std::string_view name) const;
  void clear() { *this = HeaderBlock{}; }
};

// The cookie jar file: libcurl's Netscape lines. Writing keeps only persistent cookies (session
// cookies end with the program), creates the file with mode 0600 and replaces it whole.
// Returns "" or the error.
std::string write_cookie_jar(const std::filesystem::path& path, const std::vector<std::string>& lines);
// The cookie lines of a jar file (missing file: none).
std::vector<std::string> read_cookie_jar(const std::filesystem::path& path);

// Bounds on what the pages' fetches may hold.
struct FetchLimits {
  std::size_t max_open = 32;            // transfers running or holding unread bytes
  std::size_t buffer_bytes = 1 << 20;   // body bytes held per transfer before it waits for the page
  long low_speed_seconds = 60;          // without timeoutMs: ended after this long below 1 byte/s
};
inline constexpr FetchLimits kFetchLimits{};

// Sets the request's time limits on a libcurl handle: its own timeoutMs and connectTimeoutMs,
// and, without timeoutMs, the low-speed limit, so a server that never answers holds nothing for ever.
void set_time_limits(void* curl_handle, const FetchRequest& request, const FetchLimits& limits = kFetchLimits);

// Commands: fetch -> {rid}; fetch_send {rid} -> {status, statusText, url, headers};
// fetch_read_body {rid} -> bytes (empty at the end); fetch_cancel {rid}; fetch_cancel_body {rid}.
Plugin http_plugin();

}  // namespace shell::plugins
