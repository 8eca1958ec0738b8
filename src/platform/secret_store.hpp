#pragma once
// The user's credential store: one secret per (service, account). Every call is bounded in time,
// so a locked or silent store gives an error instead of a hang. Errors are sentences for the user.
#include <optional>
#include <string>

namespace platform {

class SecretStore {
 public:
  virtual ~SecretStore() = default;

  // Creates the secret or replaces its value. "" on success, else the error text.
  virtual std::string store(const std::string& service, const std::string& account, const std::string& value) = 0;
  // Fills `value` with the secret, or nullopt when there is none. "" on success, else the error text.
  virtual std::string lookup(const std::string& service, const std::string& account,
                             std::optional<std::string>& value) = 0;
  // Removes the secret; nothing to remove is a success. "" on success, else the error text.
  virtual std::string remove(const std::string& service, const std::string& account) = 0;
};

}  // namespace platform
