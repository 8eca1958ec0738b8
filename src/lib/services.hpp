#pragma once
// The small service commands: secrets in the credential store, the device identifier and text
// export. Each returns its reply: a JSON value or an error text.
#include <optional>
#include <string>

#include "platform/machine_id.hpp"
#include "platform/secret_store.hpp"
#include "shell/reply.hpp"

namespace lib {

inline constexpr const char* kAppIdentifier = "com.lettrick.desktop";

// "" when the key may be stored, else "Unknown secret". Keys are 9 to 80 bytes and begin with
// "calendar-".
std::string check_secret_key(const std::string& key);

shell::Reply secret_set(platform::SecretStore& store, const std::string& key, const std::string& value);
shell::Reply secret_get(platform::SecretStore& store, const std::string& key);
shell::Reply secret_delete(platform::SecretStore& store, const std::string& key);

// "linux:" followed by the hexadecimal HMAC-SHA256 of the machine identifier keyed with the
// application identifier; nullopt when the system's identifier is not 32 hexadecimal digits.
std::optional<std::string> device_fingerprint(const std::optional<std::string>& raw_machine_id);

// Writes a .txt or .md file at a path the user chose.
shell::Reply save_text(const std::string& path, const std::string& contents);
// "" when the path ends in .txt or .md in any letter case and holds no NUL, else the error text.
std::string check_text_path(const std::string& path);

}  // namespace lib
