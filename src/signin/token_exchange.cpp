// The request and its reply are never logged: both carry codes and tokens.
#include "signin/token_exchange.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "platform/utf8.hpp"
#include "shell/address_map.hpp"
#include "shell/json_input.hpp"

namespace signin {
namespace {

constexpr std::size_t kErrorChars = 200;

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The charset parameter of a Content-Type value, lower case, "" when none.
std::string charset_of(std::string_view content_type) {
  std::string ct = lower(content_type);
  auto pos = ct.find("charset=");
  if (pos == std::string::npos) return "";
  std::string v = ct.substr(pos + 8);
  auto end = v.find(';');
  if (end != std::string::npos) v.resize(end);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.pop_back();
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  return v;
}

std::string from_utf16(std::string_view b, bool little) {
  std::string out;
  for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
    char32_t u = little ? (static_cast<unsigned char>(b[i]) | static_cast<unsigned char>(b[i + 1]) << 8)
                        : (static_cast<unsigned char>(b[i]) << 8 | static_cast<unsigned char>(b[i + 1]));
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < b.size()) {
      char32_t v = little ? (static_cast<unsigned char>(b[i + 2]) | static_cast<unsigned char>(b[i + 3]) << 8)
                          : (static_cast<unsigned char>(b[i + 2]) << 8 | static_cast<unsigned char>(b[i + 3]));
      if (v >= 0xDC00 && v <= 0xDFFF) {
        platform::utf8::append(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
        i += 2;
        continue;
      }
    }
    platform::utf8::append(out, (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u);
  }
  if (b.size() % 2) platform::utf8::append(out, 0xFFFD);
  return out;
}

size_t collect(char* data, size_t size, size_t count, void* into) {
  static_cast<std::string*>(into)->append(data, size * count);
  return size * count;
}

}  // namespace

std::string form_urlencode(const std::map<std::string, std::string>& form) {
  static const char* hex = "0123456789ABCDEF";
  auto encode = [](std::string& out, std::string_view s) {
    for (unsigned char c : s) {
      if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_') out += static_cast<char>(c);
      else if (c == ' ') out += '+';
      else {
        out += '%';
        out += hex[c >> 4];
        out += hex[c & 15];
      }
    }
  };
  std::string out;
  for (const auto& [name, value] : form) {
    if (!out.empty()) out += '&';
    encode(out, name);
    out += '=';
    encode(out, value);
  }
  return out;
}

std::string decode_body(std::string_view body, std::string_view content_type) {
  if (body.substr(0, 3) == "\xEF\xBB\xBF") return platform::utf8::lossy(body.substr(3));
  if (body.substr(0, 2) == "\xFF\xFE") return from_utf16(body.substr(2), true);
  if (body.substr(0, 2) == "\xFE\xFF") return from_utf16(body.substr(2), false);
  std::string cs = charset_of(content_type);
  if (cs == "utf-16le" || cs == "utf-16") return from_utf16(body, true);
  if (cs == "utf-16be") return from_utf16(body, false);
  if (cs == "iso-8859-1" || cs == "latin1" || cs == "us-ascii" || cs == "ascii" || cs == "windows-1252") {
    std::string out;
    for (unsigned char c : body) platform::utf8::append(out, c);
    return out;
  }
  return platform::utf8::lossy(body);
}

std::string token_error_message(const nlohmann::json& reply) {
  const nlohmann::json* member = nullptr;
  if (reply.is_object()) {
    if (auto it = reply.find("error_description"); it != reply.end()) member = &*it;
    else if (auto it2 = reply.find("error"); it2 != reply.end()) member = &*it2;
  }
  if (!member || !member->is_string()) return "Sign-in failed";
  return std::string(platform::utf8::prefix(member->get_ref<const std::string&>(), kErrorChars));
}

TokenResult exchange_token(const std::string& url, const std::map<std::string, std::string>& form,
                           const TokenTransport& transport) {
  TokenResult r;
  if (std::find(transport.endpoints.begin(), transport.endpoints.end(), url) == transport.endpoints.end()) {
    r.error = "Unknown sign-in server";
    return r;
  }

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) {
    r.error = "Could not reach the sign-in server.";
    return r;
  }
  const std::string body = form_urlencode(form);
  std::string received;
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Content-Type: application/x-www-form-urlencoded");
  headers = curl_slist_append(headers, "Accept: application/json");
  headers = curl_slist_append(headers, "Expect:");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_guard(headers, curl_slist_free_all);

  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(transport.timeout.count()));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(h, CURLOPT_USERAGENT, "Lettrick/" LETTRICK_VERSION);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &received);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  shell::apply_test_address_map(h);
  curl_blob ca{};
  if (!transport.extra_ca_pem.empty()) {
    ca.data = const_cast<char*>(transport.extra_ca_pem.data());
    ca.len = transport.extra_ca_pem.size();
    ca.flags = CURL_BLOB_COPY;
    curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &ca);
  }

  CURLcode rc = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (rc != CURLE_OK) {
    // Before a status arrived the server was not reached; after, the body could not be read.
    if (status == 0) r.error = "Could not reach the sign-in server.";
    else r.error = errbuf[0] ? errbuf : curl_easy_strerror(rc);
    return r;
  }
  char* content_type = nullptr;
  curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &content_type);
  std::string text = decode_body(received, content_type ? content_type : "");
  // A reply that is not JSON, nests too deep or holds a NUL counts as no JSON at all.
  nlohmann::json value;
  shell::parse_json_input(text, value);

  if (status >= 200 && status <= 299) {
    r.ok = true;
    r.value = std::move(value);
  } else {
    r.error = token_error_message(value);
  }
  return r;
}

}  // namespace signin
