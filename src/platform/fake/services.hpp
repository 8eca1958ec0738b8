/*
 * Answers service calls from fields that a test sets beforehand, and records what was asked. Where
 * a fake has fail_with, its text is returned as the error, and an empty one means success. The
 * process fake alone takes a lock, around its logs and its lookup, so the others suit calls from
 * one thread at a time.
 */
#pragma once
// Fakes of the desktop services' interfaces for unit tests: plain records, every call logged.
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/folders.hpp"
#include "platform/machine_id.hpp"
#include "platform/opener.hpp"
#include "platform/processes.hpp"
#include "platform/secret_store.hpp"

namespace fake {

class FakeSecretStore final : public platform::SecretStore {
 public:
  std::map<std::pair<std::string, std::string>, std::string> secrets;  // (service, account) -> value
  std::string fail_with;                                               // every call fails with it when set
  // Counts failing calls as well, so a test can tell a refused call from one not made.
  int calls = 0;

  std::string store(const std::string& service, const std::string& account, const std::string& value) override {
    ++calls;
    if (!fail_with.empty()) return fail_with;
    secrets[{service, account}] = value;
    return "";
  }
  std::string lookup(const std::string& service, const std::string& account,
                     std::optional<std::string>& value) override {
    ++calls;
    // Cleared before the failure check, so an earlier value cannot pass for an answer. An unknown
    // key gives "" with value empty, which sets it apart from an error.
    value.reset();
    if (!fail_with.empty()) return fail_with;
    if (auto it = secrets.find({service, account}); it != secrets.end()) value = it->second;
    return "";
  }
  std::string remove(const std::string& service, const std::string& account) override {
    ++calls;
    if (!fail_with.empty()) return fail_with;
    // Removing a key that is not there counts as success.
    secrets.erase({service, account});
    return "";
  }
};

class FakeFolders final : public platform::Folders {
 public:
  std::optional<std::filesystem::path> data, local, download;
  std::optional<std::filesystem::path> app_data() override { return data; }
  std::optional<std::filesystem::path> local_data() override { return local; }
  std::optional<std::filesystem::path> downloads() override { return download; }
};

class FakeMachineId final : public platform::MachineId {
 public:
  std::optional<std::string> contents;
  std::optional<std::string> read() override { return contents; }
};

class FakeOpener final : public platform::Opener {
 public:
  std::vector<std::string> opened;
  std::string fail_with;
  std::string open(const std::string& target) override {
    opened.push_back(target);
    return fail_with;
  }
};

// Programs are looked up in `installed` (name -> path); each run is logged and answered by
// `answer` (by default: exit 0 with no output).
class FakeProcesses final : public platform::Processes {
 public:
  // std::less<> lets find_on_path search with a string_view without building a string.
  std::map<std::string, std::string, std::less<>> installed;
  std::function<platform::RunResult(const platform::RunRequest&)> answer;
  std::vector<platform::RunRequest> runs;
  std::vector<std::string> lookups;

  platform::RunResult run(const platform::RunRequest& request) override {
    {
      // The lock covers just the log: answer runs outside it, so it may itself call run or
      // find_on_path without a deadlock.
      std::lock_guard g(mutex_);
      runs.push_back(request);
    }
    if (answer) return answer(request);
    platform::RunResult r;
    r.status = platform::RunResult::Status::Exited;
    r.exit_code = 0;
    return r;
  }
  std::optional<std::string> find_on_path(std::string_view name) override {
    std::lock_guard g(mutex_);
    lookups.emplace_back(name);
    if (auto it = installed.find(name); it != installed.end()) return it->second;
    return std::nullopt;
  }

 private:
  std::mutex mutex_;
};

// Builds a result for answer to return, such as exited(1, "", "not found") for a program that
// fails with text on stderr.
inline platform::RunResult exited(int code, std::string out, std::string err = "") {
  platform::RunResult r;
  r.status = platform::RunResult::Status::Exited;
  r.exit_code = code;
  r.out = std::move(out);
  r.err = std::move(err);
  return r;
}

}  // namespace fake
