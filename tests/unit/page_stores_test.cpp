// The pages' small stores: one file per key, written whole, handed to the pages at start.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include "fake_host.hpp"
#include "lib/commands.hpp"
#include "lib/page_stores.hpp"
#include "lib/router.hpp"
#include "platform/fake/services.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using shell::Json;

std::string read(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

using Texts = std::map<std::string, std::string>;
Texts texts(const Json& j) { return j.get<Texts>(); }

// A failed stat leaves the struct zeroed, so a missing path gives 0, which no expectation here
// asks for. The mask drops the file type bits.
unsigned mode_of(const fs::path& p) {
  struct stat st{};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(PageStores, KeysNameOneFileInTheFolderAndNothingElse) {
  for (const char* ok : {"lettrick-settings", "lettrick-reminders-fired", "lettrick-a1"})
    EXPECT_EQ(lib::check_store_key(ok), "") << ok;
  // The length 12 keeps the NUL and the b after it; built from the literal alone, the string would
  // stop at "lettrick-a", which is a valid key. The limit of 64 characters counts what follows the
  // prefix, so 65 is refused here and 64 passes below.
  for (const std::string& bad : std::vector<std::string>{"", "lettrick-", "settings", "lettrick-../x", "lettrick-a/b", "lettrick-Settings",
                          "lettrick-a.json", "lettrick-a b", std::string("lettrick-a\0b", 12),
                          "lettrick-" + std::string(65, 'a'), "../lettrick-settings"})
    EXPECT_EQ(lib::check_store_key(bad), "Unknown store") << bad;
  EXPECT_EQ(lib::check_store_key("lettrick-" + std::string(64, 'a')), "");
}

TEST(PageStores, WritesReplaceRemoveAndLoadAgain) {
  fake::TempDir tmp;
  const fs::path folder = tmp.path / "stores";
  lib::PageStores stores(folder);
  EXPECT_EQ(stores.load(), Json::object());  // no folder yet

  EXPECT_EQ(stores.write("lettrick-settings", std::string(R"({"tone":"Formal"})")), "");
  EXPECT_EQ(stores.write("lettrick-flag", std::string("yes")), "");
  EXPECT_EQ(stores.write("lettrick-settings", std::string(R"({"tone":"Casual"})")), "");
  // An empty string is a value and leaves an empty file, whereas nullopt on the next line removes
  // the store.
  EXPECT_EQ(stores.write("lettrick-empty", std::string()), "");
  EXPECT_EQ(stores.write("lettrick-flag", std::nullopt), "");
  EXPECT_EQ(stores.write("lettrick-never", std::nullopt), "");  // removing what is not there
  EXPECT_EQ(stores.write("lettrick-../escape", std::string("x")), "Unknown store");

  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(folder / "lettrick-settings"), 0600u);
  EXPECT_EQ(read(folder / "lettrick-settings"), R"({"tone":"Casual"})");
  const Texts want = {{"lettrick-empty", ""}, {"lettrick-settings", R"({"tone":"Casual"})"}};
  EXPECT_EQ(texts(stores.values()), want);

  // Only what the folder holds under a store's name is read back; no temporary file is left.
  std::ofstream(folder / "notes.txt") << "other";
  fs::create_directory(folder / "lettrick-folder");
  size_t files = 0;
  // Adds 1 per regular file: the two stores left and notes.txt make 3. The folder named like a
  // store is not counted, and a leftover temporary file would make it 4.
  for (auto& e : fs::directory_iterator(folder)) files += e.is_regular_file();
  EXPECT_EQ(files, 3u);
  EXPECT_EQ(texts(lib::PageStores(folder).load()), want);
}

TEST(PageStores, AWriteThatFailsSaysWhyAndKeepsTheValuesAsTheyWere) {
  fake::TempDir tmp;
  // A regular file at this path keeps the folder from being created, so the write fails whatever
  // rights the test runs with.
  std::ofstream(tmp.path / "stores") << "a file where the folder belongs";
  lib::PageStores stores(tmp.path / "stores");
  EXPECT_NE(stores.write("lettrick-tasks", std::string("[1]")), "");
  EXPECT_EQ(stores.values(), Json::object());
  EXPECT_EQ(lib::PageStores(std::nullopt).write("lettrick-tasks", std::string("[1]")),
            "There is no data folder to keep it in.");
}

TEST(PageStores, TheCommandWritesAndHandsThePagesTheLatestValues) {
  fake::TempDir tmp;
  fs::create_directories(tmp.path / "stores");
  std::ofstream(tmp.path / "stores" / "lettrick-tasks") << "[\"kept\"]";
  fake::FakeHost host;
  platform::Platform platform;
  fake::FakeFolders folders;
  folders.data = tmp.path;
  platform.folders = &folders;
  lib::Context ctx{host, platform};
  lib::Router router{host};
  // Registering already loads the folder and hands its values to the host, so the file and
  // folders.data have to be in place before this call.
  lib::register_service_commands(router, ctx);
  EXPECT_EQ(host.page_values.at(lib::kPageStoresName), Json({{"lettrick-tasks", "[\"kept\"]"}}));

  // Sends one store_write and returns its reply. The callback writes to a local, so run_tasks has
  // to carry out queued work before the lambda returns; if no reply has come by then, the caller
  // gets the "no reply" error.
  auto call = [&](Json args) {
    std::optional<shell::Reply> reply;
    router.dispatch("store_write", args, lib::Caller{"main"}, [&](shell::Reply r) { reply = std::move(r); });
    host.run_tasks();
    return reply.value_or(shell::Reply::error("no reply"));
  };
  EXPECT_TRUE(call({{"key", "lettrick-settings"}, {"value", "{}"}}).ok());
  EXPECT_TRUE(call({{"key", "lettrick-tasks"}, {"value", nullptr}}).ok());
  EXPECT_EQ(call({{"key", "lettrick-tasks"}, {"value", 3}}).error_text(), "invalid type: value, expected a string or null");
  EXPECT_EQ(call({{"key", "../../.bashrc"}, {"value", "x"}}).error_text(), "Unknown store");
  // The refused writes left no trace: the null removed lettrick-tasks, and the 3 did not bring it
  // back.
  EXPECT_EQ(host.page_values.at(lib::kPageStoresName), Json({{"lettrick-settings", "{}"}}));
  EXPECT_EQ(read(tmp.path / "stores" / "lettrick-settings"), "{}");
  EXPECT_FALSE(fs::exists(tmp.path / "stores" / "lettrick-tasks"));
}

}  // namespace
