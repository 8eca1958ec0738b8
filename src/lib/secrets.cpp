#include "lib/services.hpp"

namespace lib {
namespace {
constexpr std::string_view kKeyPrefix = "calendar-";
constexpr std::size_t kMaxKeyBytes = 80;
}  // namespace

std::string check_secret_key(const std::string& key) {
  // A NUL would end the key early in the store, so two keys could name one credential.
  if (key.size() < kKeyPrefix.size() || key.size() > kMaxKeyBytes || key.compare(0, kKeyPrefix.size(), kKeyPrefix) != 0 ||
      key.find('\0') != std::string::npos)
    return "Unknown secret";
  return "";
}

shell::Reply secret_set(platform::SecretStore& store, const std::string& key, const std::string& value) {
  if (auto e = check_secret_key(key); !e.empty()) return shell::Reply::error(e);
  // The store keeps text up to its first NUL: refuse rather than keep part of the value.
  if (value.find('\0') != std::string::npos)
    return shell::Reply::error("A secret cannot contain a NUL character.");
  if (auto e = store.store(kAppIdentifier, key, value); !e.empty()) return shell::Reply::error(e);
  return shell::Reply::null();
}

shell::Reply secret_get(platform::SecretStore& store, const std::string& key) {
  if (auto e = check_secret_key(key); !e.empty()) return shell::Reply::error(e);
  std::optional<std::string> value;
  if (auto e = store.lookup(kAppIdentifier, key, value); !e.empty()) return shell::Reply::error(e);
  return value ? shell::Reply::json(*value) : shell::Reply::null();
}

shell::Reply secret_delete(platform::SecretStore& store, const std::string& key) {
  if (auto e = check_secret_key(key); !e.empty()) return shell::Reply::error(e);
  if (auto e = store.remove(kAppIdentifier, key); !e.empty()) return shell::Reply::error(e);
  return shell::Reply::null();
}

}  // namespace lib
