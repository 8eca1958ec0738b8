#pragma once
// The Linux implementations of the desktop services' interfaces.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/folders.hpp"
#include "platform/machine_id.hpp"
#include "platform/opener.hpp"
#include "platform/platform.hpp"
#include "platform/secret_store.hpp"

namespace platform::linux_os {

// The XDG base folders: $XDG_DATA_HOME (absolute) else ~/.local/share, joined with `identifier`;
// the download folder from user-dirs.dirs, else ~/Downloads.
class XdgFolders final : public Folders {
 public:
  explicit XdgFolders(std::string identifier) : identifier_(std::move(identifier)) {}
  std::optional<std::filesystem::path> app_data() override;
  std::optional<std::filesystem::path> local_data() override;
  std::optional<std::filesystem::path> downloads() override;

 private:
  std::string identifier_;
};

// Reads /etc/machine-id (or another file, for tests).
class MachineIdFile final : public MachineId {
 public:
  explicit MachineIdFile(std::string path = "/etc/machine-id") : path_(std::move(path)) {}
  std::optional<std::string> read() override;

 private:
  std::string path_;
};

// Opens files and addresses with xdg-open, started with an argument list. Waits up to `wait` for
// its exit status: a non-zero one is the error.
class XdgOpener final : public Opener {
 public:
  explicit XdgOpener(std::chrono::milliseconds wait = std::chrono::milliseconds(2500)) : wait_(wait) {}
  std::string open(const std::string& target) override;

 private:
  std::chrono::milliseconds wait_;
};

// The Secret Service through libsecret. Every call has its own cancellable, cancelled after
// `timeout`.
class LibsecretStore final : public SecretStore {
 public:
  explicit LibsecretStore(std::chrono::milliseconds timeout = std::chrono::seconds(15)) : timeout_(timeout) {}
  std::string store(const std::string& service, const std::string& account, const std::string& value) override;
  std::string lookup(const std::string& service, const std::string& account, std::optional<std::string>& value) override;
  std::string remove(const std::string& service, const std::string& account) override;

 private:
  std::chrono::milliseconds timeout_;
};

// Creates the services above, sets them in `platform` and keeps them in `owned`.
void install_services(Platform& platform, std::vector<std::shared_ptr<void>>& owned, const std::string& identifier);

}  // namespace platform::linux_os
