// The small service commands on fakes: secret keys, the device identifier, text export paths.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "lib/services.hpp"
#include "platform/fake/services.hpp"
#include "platform/files.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

// check_secret_key answers with an error text, and an empty text means the key is accepted. The
// bare prefix, nine bytes, is the shortest key that passes. The limit counts bytes, not
// characters: the last case is 9 + 60 + 6 = 75 characters, but each é takes two bytes, so it is 9
// + 60 + 12 = 81 bytes and is refused.
TEST(SecretKeys, OnlyCalendarKeysOfNineToEightyBytes) {
  const std::string two_byte = "\xc3\xa9";  // é
  struct Case {
    std::string key;
    bool accepted;
  } cases[] = {
      {"calendar-", true},
      {"calendar-google-lz8k2m1", true},
      {"calendar-" + std::string(71, 'x'), true},   // 80 bytes
      {"calendar-" + std::string(72, 'x'), false},  // 81 bytes
      {"calendar", false},
      {"Calendar-google-1", false},
      {"device-id", false},
      {"", false},
      {" calendar-x", false},
      {std::string("calendar-a\0b", 12), false},  // would name the credential "calendar-a"
      {std::string("calendar-\0", 10), false},
      // 75 characters but more than 80 bytes
      {"calendar-" + std::string(60, 'x') + [&] { std::string s; for (int i = 0; i < 6; ++i) s += two_byte; return s; }(), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lib::check_secret_key(c.key).empty(), c.accepted) << c.key;
  }
}

// The fake store counts the calls it gets, so a count of zero shows that a bad key is turned away
// before the store is touched, and not merely that the store had nothing under that name.
TEST(SecretCommands, RefusedKeysNeverReachTheStoreAndStoreErrorsPassThrough) {
  fake::FakeSecretStore store;
  for (auto reply : {lib::secret_set(store, "device-id", "v"), lib::secret_get(store, "device-id"),
                     lib::secret_delete(store, "device-id")}) {
    EXPECT_FALSE(reply.ok());
    EXPECT_EQ(reply.error_text(), "Unknown secret");
  }
  EXPECT_EQ(store.calls, 0);

  // A value the store would cut at its NUL is refused, not stored in part.
  auto cut = lib::secret_set(store, "calendar-google-1", std::string("token\0tail", 10));
  // The explicit length of 10 keeps the NUL and the tail in the string; built from the bare
  // literal, it would end at "token" and test nothing. The key is a valid one, so the refusal can
  // come from the value alone.
  EXPECT_EQ(cut.error_text(), "A secret cannot contain a NUL character.");
  EXPECT_EQ(store.calls, 0);

  store.fail_with = "Couldn't access platform secure storage: the keyring is locked";
  auto r = lib::secret_get(store, "calendar-google-1");
  // The store's own text is the whole reply, with no prefix or rewording, so the user sees the
  // reason the store gave.
  EXPECT_EQ(r.error_text(), store.fail_with);
}

// A missing secret and an empty one are different answers: null when nothing is stored, "" when an
// empty value was set. Callers can rely on that difference, so an empty value must not be treated
// as a delete.
TEST(SecretCommands, SetReplaceGetDeleteUnderTheApplicationService) {
  fake::FakeSecretStore store;
  const std::string key = "calendar-microsoft-1a2b";
  EXPECT_TRUE(lib::secret_get(store, key).value.is_null());
  EXPECT_TRUE(lib::secret_set(store, key, "first").ok());
  EXPECT_TRUE(lib::secret_set(store, key, "second").ok());
  // Setting an existing key replaces its value: two sets leave one entry, found under the pair of
  // service name and key.
  EXPECT_EQ(store.secrets.size(), 1u);
  EXPECT_EQ(store.secrets.begin()->first, std::make_pair(std::string("com.lettrick.desktop"), key));
  EXPECT_EQ(lib::secret_get(store, key).value, "second");
  EXPECT_TRUE(lib::secret_set(store, key, "").ok());
  EXPECT_EQ(lib::secret_get(store, key).value, "");
  EXPECT_TRUE(lib::secret_delete(store, key).value.is_null());
  EXPECT_TRUE(lib::secret_get(store, key).value.is_null());
  // Deleting a key that was not set succeeds, so a caller need not look first.
  EXPECT_TRUE(lib::secret_delete(store, "calendar-never-set").ok());
}

// The identifier must be 32 hexadecimal digits, with or without a final newline. The letter case
// is evened out before hashing, which is why the upper-case form gives the same result. 31 digits,
// 33 digits, a "g" or a placeholder word give no fingerprint at all, instead of a hash that many
// machines could share.
TEST(DeviceFingerprint, KeyedHashOfAValidMachineIdOnly) {
  const std::string expected = "linux:35d85e2b0a627d2ddc6b1a0a6d229d87b96bc9d8914c285b71b3a37cf978ff1b";
  struct Case {
    std::optional<std::string> raw;
    std::optional<std::string> id;
  } cases[] = {
      {"0123456789abcdef0123456789abcdef\n", expected},
      {"0123456789abcdef0123456789abcdef", expected},
      {"0123456789ABCDEF0123456789ABCDEF\n", expected},  // the same identifier
      {"0123456789abcdef0123456789abcde\n", std::nullopt},
      {"0123456789abcdef0123456789abcdef0\n", std::nullopt},
      {"0123456789abcdef0123456789abcdeg\n", std::nullopt},
      {"uninitialized\n", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lib::device_fingerprint(c.raw), c.id) << c.raw.value_or("(none)");
  }
  // The raw identifier never shows through.
  EXPECT_EQ(expected.find("0123456789abcdef"), std::string::npos);
}

// What counts is the part after the last dot, so "notes.txt.bak" is refused although it contains
// ".txt", and "/tmp/txt" because it has no dot. A trailing space makes a different extension too.
TEST(SaveText, ExtensionCheckInAnyLetterCase) {
  struct Case {
    std::string path;
    bool accepted;
  } cases[] = {
      {"/tmp/notes.txt", true}, {"/tmp/notes.MD", true},          {"/tmp/notes.Txt", true},
      {"/tmp/É.md", true},      {"/tmp/notes.markdown", false},   {"/tmp/notes.txt.bak", false},
      {"/tmp/notes", false},    {"/tmp/notes.txt ", false},       {"/tmp/txt", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto e = lib::check_text_path(c.path);
    EXPECT_EQ(e.empty(), c.accepted) << c.path;
    if (!c.accepted) {
      EXPECT_EQ(e, "Save as a .txt or .md file.") << c.path;
    }
  }
  // The 12 bytes end in ".txt" and begin with "/", so the NUL in the middle is what gets this path
  // refused. File calls would stop at it and write "/tmp/a", a name without the checked extension.
  EXPECT_EQ(lib::check_text_path(std::string("/tmp/a\0b.txt", 12)), "The file path is not valid.");
  // A relative path would land in the program's working folder.
  for (const char* relative : {"notes.txt", "./notes.md", "../notes.txt", "~/notes.txt"})
    EXPECT_EQ(lib::check_text_path(relative), "The file path must be a full path, beginning with /.") << relative;
}

// Binary mode returns the bytes as they are on disk. A file that can't be opened reads as "",
// which the comparisons below tell apart from the expected texts.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

using fake::TempDir;

TEST(SaveText, WritesReplacesAndKeepsTheEarlierFileOnFailure) {
  TempDir dir;
  const fs::path file = dir.path / "Meeting.md";
  ASSERT_TRUE(lib::save_text(file, "first").ok());
  // Permissions are changed between two saves because replacing a file by a new one would
  // otherwise give it default permissions; the second save has to carry 0640 over.
  fs::permissions(file, fs::perms(0640));
  ASSERT_TRUE(lib::save_text(file, "second ünïcode\n").ok());
  EXPECT_EQ(read(file), "second ünïcode\n");
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0640));
  // Only the file itself is left: no temporary next to it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);

  // Through a link, the link's target is written.
  fs::create_symlink(file, dir.path / "link.md");
  ASSERT_TRUE(lib::save_text(dir.path / "link.md", "third").ok());
  // Replacing the link itself would also make the new text readable through it, so the test checks
  // both that the link is still a link and that its target changed.
  EXPECT_TRUE(fs::is_symlink(dir.path / "link.md"));
  EXPECT_EQ(read(file), "third");

  // A link named like a text file that leads to another kind of file is refused, the file untouched.
  std::ofstream(dir.path / ".bashrc") << "export A=1\n";
  fs::create_symlink(dir.path / ".bashrc", dir.path / "notes.txt");
  fs::create_symlink("notes.txt", dir.path / "chain.md");  // relative, and through another link
  for (const char* name : {"notes.txt", "chain.md"})
    EXPECT_EQ(lib::save_text(dir.path / name, "rm -rf ~").error_text(),
              "The chosen file links to a file that is not a .txt or .md file.") << name;
  EXPECT_EQ(read(dir.path / ".bashrc"), "export A=1\n");

  auto missing = lib::save_text(dir.path / "no-such-folder" / "a.txt", "x");
  EXPECT_EQ(missing.error_text(), "No such file or directory");
  fs::create_directory(dir.path / "dir.txt");
  // The name passes the extension check, so this error comes from the file system and reaches the
  // reply in its own words.
  EXPECT_EQ(lib::save_text(dir.path / "dir.txt", "x").error_text(), "Is a directory");
}

// The save runs in a forked child, so the signal ends that process and not the test program. A
// killed process can't run any cleanup code, so the earlier text and the empty surroundings must
// follow from how the file is written, not from a removal step afterwards.
TEST(SaveText, AWriterKilledHalfWayLeavesNoTemporaryFile) {
  TempDir dir;
  const fs::path file = dir.path / "Transcript.txt";
  ASSERT_TRUE(lib::save_text(file, "earlier").ok());
  pid_t child = ::fork();
  if (child == 0) {
    // The system kills the writer (SIGXFSZ) once a file passes 1 MiB: half-way through the save.
    rlimit one_mib{1 << 20, 1 << 20}, no_core{0, 0};
    ::setrlimit(RLIMIT_FSIZE, &one_mib);
    ::setrlimit(RLIMIT_CORE, &no_core);
    // 4 MiB against a 1 MiB limit makes the signal certain if the text is written to a regular
    // file. Should the save return, the child exits with 0 and WIFSIGNALED below fails, so the
    // test can't pass without the kill.
    lib::save_text(file, std::string(4 << 20, 'x'));
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  EXPECT_EQ(read(file), "earlier");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

}  // namespace
