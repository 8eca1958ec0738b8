#pragma once
// The sign-in token request: a form-encoded POST to one of two fixed token endpoints.
#include <chrono>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace signin {

// The two token endpoints the exchange may reach, compared character for character.
inline constexpr std::string_view kTokenEndpoints[] = {
    "https://oauth2.googleapis.com/token",
    "https://login.microsoftonline.com/common/oauth2/v2.0/token",
};

// How the exchange reaches its endpoints. The program uses the defaults; tests substitute a
// table naming a loopback stand-in and that stand-in's certificate.
struct TokenTransport {
  std::span<const std::string_view> endpoints = kTokenEndpoints;
  std::string extra_ca_pem;  // trusted in place of the system's roots when not empty
  std::chrono::milliseconds timeout = std::chrono::seconds(30);
};

// application/x-www-form-urlencoded: name=value pairs joined by "&"; a space becomes "+",
// ASCII letters, digits and "*-._" stay, every other byte becomes "%XX".
std::string form_urlencode(const std::map<std::string, std::string>& form);

// The body as text: a byte-order mark, else the charset of `content_type`, else UTF-8; invalid
// sequences become U+FFFD.
std::string decode_body(std::string_view body, std::string_view content_type);

// The error text of a refused exchange from the endpoint's reply ("error_description", else
// "error", else "Sign-in failed"), cut to 200 characters.
std::string token_error_message(const nlohmann::json& reply);

struct TokenResult {
  bool ok = false;
  nlohmann::json value;  // ok: the endpoint's reply (null when it was not JSON)
  std::string error;     // !ok: the error text
};
TokenResult exchange_token(const std::string& url, const std::map<std::string, std::string>& form,
                           const TokenTransport& transport = {});

}  // namespace signin
