/*
 * Reduces a 32-digit hexadecimal machine identifier to a prefixed, keyed digest, giving nullopt as
 * soon as the input does not fit that shape or the HMAC call fails.
 */
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cctype>

#include "lib/services.hpp"

namespace lib {

std::optional<std::string> device_fingerprint(const std::optional<std::string>& raw) {
  if (!raw) return std::nullopt;
  std::string id = *raw;
  // One trailing newline is dropped; a second one still gives nullopt, since 32 digits plus a
  // newline make 33 characters.
  if (!id.empty() && id.back() == '\n') id.pop_back();
  if (id.size() != 32) return std::nullopt;
  for (char& c : id) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    // Lowercasing before the digest makes "AB..." and "ab..." the same machine.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  const std::string_view key = kAppIdentifier;
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(id.data()),
            id.size(), mac, &len))
    return std::nullopt;
  static const char* hex = "0123456789abcdef";
  std::string out = "linux:";
  for (unsigned int i = 0; i < len; ++i) {
    // High half first: byte 0x3f becomes "3f".
    out += hex[mac[i] >> 4];
    out += hex[mac[i] & 15];
  }
  return out;
}

}  // namespace lib
