// Local AI tools: the order of the checks and the reading of a run on fakes; real processes with
// the stand-in tools of tests/fixtures/fake_cli for what only a real process shows.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "local_cli/local_cli.hpp"
#include "platform/fake/services.hpp"
#include "platform/linux/processes.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using platform::RunResult;

TEST(RunLocalCli, ChecksInOrderAndTheFirstFailingOneAnswers) {
  fake::FakeProcesses procs;
  procs.installed["claude"] = "/opt/bin/claude";
  // 200001 blanks are already over the size limit, yet the answer is that there is no text:
  // blankness is checked before length. One more character that is not blank turns the answer into
  // "too long".
  const std::string big(200001, ' ');
  struct Case {
    std::string provider, prompt, error;
  } cases[] = {
      {"nope", " \n\t ", "There is no text to send to the local CLI"},  // before the provider is looked at
      {"nope", big, "There is no text to send to the local CLI"},
      {"nope", big + "x", "The prompt is too long for local CLI mode"},
      {"nope", "--help", "A prompt for a local CLI cannot begin with \"-\""},  // it would be read as an option
      {"nope", "-", "A prompt for a local CLI cannot begin with \"-\""},
      {"Claude", "hi", "Unsupported local CLI"},
      {"claude ", "hi", "Unsupported local CLI"},
      {"codex", "hi", "codex is not installed or is not on PATH"},
  };
  for (const auto& c : cases) {
    auto a = local_cli::run_local_cli(procs, c.provider, c.prompt);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text, c.error) << c.provider;
  }
  // None of the cases may start a program. The single lookup shows that names are compared
  // exactly: "Claude" and "claude " are refused before PATH is searched, and only codex gets that
  // far.
  EXPECT_TRUE(procs.runs.empty());
  EXPECT_EQ(procs.lookups, std::vector<std::string>{"codex"});

  // Exactly 200000 bytes passes the size check; the prompt is one argument, which holds at most
  // 131,071 bytes.
  procs.answer = [](const platform::RunRequest&) { return fake::exited(0, "ok"); };
  local_cli::Limits roomy;
  // Raises the argument limit out of the way, so that only the check of the whole prompt decides:
  // 199999 blanks and one letter make exactly 200000 bytes.
  roomy.max_argument_bytes = 200000;
  EXPECT_TRUE(local_cli::run_local_cli(procs, "claude", std::string(199999, ' ') + "x", roomy).ok);
  // With the default limits 131070 + 1 = 131071 bytes still fit. One more is refused below without
  // a run, which is why two runs are counted. Linux allows 131072 bytes for a single argument, its
  // closing NUL included.
  EXPECT_TRUE(local_cli::run_local_cli(procs, "claude", std::string(131070, ' ') + "x").ok);
  auto over = local_cli::run_local_cli(procs, "claude", std::string(131071, ' ') + "x");
  EXPECT_EQ(over.text, "The prompt is too long for claude: a command-line argument holds at most 131,071 bytes");
  EXPECT_EQ(procs.runs.size(), 2u);
  EXPECT_EQ(procs.runs.back().max_output, 16u << 20);  // the answer is capped
}

TEST(RunLocalCli, ArgumentListsAndTheRunRequest) {
  fake::FakeProcesses procs;
  for (const char* t : {"claude", "codex", "gemini", "opencode"}) procs.installed[t] = std::string("/p/") + t;
  procs.answer = [](const platform::RunRequest&) { return fake::exited(0, "answer"); };
  // The blanks around the words must reach the tool unchanged: blankness is checked, but the
  // prompt itself is not trimmed.
  const std::string prompt = "  two words  ";
  for (const char* t : {"claude", "codex", "gemini", "opencode"}) local_cli::run_local_cli(procs, t, prompt);
  // The runs are recorded in call order, so the indexes below follow the tool list above.
  ASSERT_EQ(procs.runs.size(), 4u);
  using V = std::vector<std::string>;
  EXPECT_EQ(procs.runs[0].args, (V{"-p", prompt, "--output-format", "text"}));
  EXPECT_EQ(procs.runs[1].args, (V{"exec", "--skip-git-repo-check", prompt}));
  EXPECT_EQ(procs.runs[2].args, (V{"-p", prompt}));
  EXPECT_EQ(procs.runs[3].args, (V{"run", prompt}));
  EXPECT_EQ(procs.runs[3].program, "/p/opencode");
  EXPECT_TRUE(procs.runs[0].empty_working_folder);
  EXPECT_EQ(procs.runs[0].timeout, std::chrono::milliseconds(120000));
}

// The program's limits are the defaults; only a test build's own setting shortens the run limit.
TEST(RunLocalCli, ProgramLimitsAreTheDefaultsUnlessTheTestSettingIsSet) {
  ::unsetenv("LETTRICK_TEST_CLI_LIMIT_MS");
  EXPECT_EQ(local_cli::program_limits().run_timeout, std::chrono::minutes(2));
  EXPECT_EQ(local_cli::program_limits().version_timeout, local_cli::Limits{}.version_timeout);
  const struct {
    const char* value;
    std::chrono::milliseconds want;
  } cases[] = {{"1500", std::chrono::milliseconds(1500)}, {"0", std::chrono::minutes(2)},
               {"-5", std::chrono::minutes(2)},          {"15s", std::chrono::minutes(2)},
               {"", std::chrono::minutes(2)}};
  // Only a whole positive number counts. "15s" is not read as 15, and zero, negative and empty
  // values leave the two minutes in place.
  for (const auto& c : cases) {
    ::setenv("LETTRICK_TEST_CLI_LIMIT_MS", c.value, 1);
#ifdef LETTRICK_TEST_HOOKS
    EXPECT_EQ(local_cli::program_limits().run_timeout, c.want) << c.value;
#else
    // Without the test hooks the variable has no effect, even with a valid value such as 1500.
    EXPECT_EQ(local_cli::program_limits().run_timeout, std::chrono::minutes(2)) << c.value;
#endif
  }
  ::unsetenv("LETTRICK_TEST_CLI_LIMIT_MS");
}

TEST(RunLocalCli, ReadingTheOutcome) {
  fake::FakeProcesses procs;
  procs.installed["gemini"] = "/p/gemini";
  // Builds the results of runs that did not end with a normal exit.
  auto started = [](RunResult::Status s, std::string error = "") {
    RunResult r;
    r.status = s;
    r.error = std::move(error);
    return r;
  };
  // After exit code 0 only standard output counts, trimmed, and warnings on the error stream are
  // ignored. After another code the trimmed error stream is the answer, or a general text if it is
  // blank, and standard output is dropped. A byte that is not UTF-8 becomes U+FFFD, the three
  // bytes EF BF BD.
  struct Case {
    RunResult result;
    bool ok;
    std::string text;
  } cases[] = {
      {fake::exited(0, "\n  the answer \n", "warnings"), true, "the answer"},
      {fake::exited(1, "an answer", "  it broke \n"), false, "it broke"},
      {fake::exited(2, "an answer", " \n"), false, "The local CLI returned an error"},
      {fake::exited(0, " \n", "only stderr"), false, "The local CLI returned no text"},
      {fake::exited(0, "bad \xff byte"), true, "bad \xEF\xBF\xBD byte"},
      {started(RunResult::Status::Signalled), false, "The local CLI returned an error"},
      {started(RunResult::Status::TimedOut), false, "The local CLI took longer than 2 minutes"},
      {started(RunResult::Status::StartFailed, "Argument list too long"), false,
       "Could not start gemini: Argument list too long"},
      {started(RunResult::Status::Failed, "Bad file descriptor"), false, "Bad file descriptor"},
      {started(RunResult::Status::TooMuchOutput), false, "The local CLI's answer is too long (more than 16 MB); it was stopped"},
  };
  for (const auto& c : cases) {
    // The lambda refers to the current case, so it is replaced on each turn and cleared after the
    // loop.
    procs.answer = [&](const platform::RunRequest&) { return c.result; };
    auto a = local_cli::run_local_cli(procs, "gemini", "q");
    EXPECT_EQ(a.ok, c.ok) << c.text;
    EXPECT_EQ(a.text, c.text);
  }
  procs.answer = nullptr;
  // The length of 3 keeps the NUL inside the string; built from the literal alone it would end
  // after "a". A program argument ends at its first NUL, so the tool would see a cut prompt.
  EXPECT_EQ(local_cli::run_local_cli(procs, "gemini", std::string("a\0b", 3)).text,
            "Could not start gemini: the prompt holds a NUL character");
}

TEST(DetectLocalClis, FourRowsInOrderWithPathAndTrimmedVersion) {
  fake::FakeProcesses procs;
  procs.installed["codex"] = "/p/codex";
  procs.installed["opencode"] = "/p/opencode";
  // The same answer serves each probe, so the program path tells the tools apart.
  procs.answer = [](const platform::RunRequest& r) {
    if (r.program == "/p/codex") return fake::exited(3, "  codex-cli 0.9 \n");  // exit code not looked at
    return fake::exited(0, "", "version on stderr");
  };
  auto rows = local_cli::detect_local_clis(procs);
  ASSERT_EQ(rows.size(), 4u);
  // Compared as text: the members stand in their fixed order.
  EXPECT_EQ(rows[0].dump(), R"({"id":"claude","name":"Claude Code","command":"claude","path":null,"version":null})");
  EXPECT_EQ(rows[1].dump(), R"({"id":"codex","name":"Codex CLI","command":"codex","path":"/p/codex","version":"codex-cli 0.9"})");
  EXPECT_EQ(rows[2]["name"], "Gemini CLI");
  EXPECT_EQ(rows[3].dump(), R"({"id":"opencode","name":"OpenCode","command":"opencode","path":"/p/opencode","version":null})");
  // Only the two installed tools are asked for their version; the other rows keep null for both
  // path and version.
  ASSERT_EQ(procs.runs.size(), 2u);
  EXPECT_EQ(procs.runs[0].args, std::vector<std::string>{"--version"});
  EXPECT_TRUE(procs.runs[0].timeout.has_value());  // the probes are bounded too
}

// ---- real processes

const fs::path kFixtures = fs::path(SOURCE_DIR) / "tests" / "fixtures" / "fake_cli";

// The real process runner, with PATH lookups in the stand-in tools' folder only.
class FixtureProcesses final : public platform::Processes {
 public:
  platform::RunResult run(const platform::RunRequest& r) override { return real_.run(r); }
  std::optional<std::string> find_on_path(std::string_view name) override {
    // The fixture folder comes after a relative and an empty entry, which the search has to skip.
    // The PATH of the test run is not used, so a tool really installed on the machine is not
    // started by accident.
    return platform::linux_os::find_in_path_list("relative/dir::" + kFixtures.string(), name);
  }

 private:
  platform::linux_os::LinuxProcesses real_;
};

using fake::TempDir;

// Whether the process is gone (or a zombie), waiting up to 10 s for it.
bool ends_soon(pid_t pid) {
  auto gone = [&] {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    // The file reads as empty once the process is gone. In /proc stat the state letter follows the
    // name in parentheses, so ") Z" marks a zombie: dead, but not yet reaped by its parent.
    std::string s((std::istreambuf_iterator<char>(stat)), {});
    return s.empty() || s.find(") Z") != std::string::npos;
  };
  for (int i = 0; i < 200 && !gone(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return gone();
}

// Gives 0 while the file is missing or still empty, so callers can poll it or assert on a positive
// value.
pid_t pid_in(const fs::path& file) {
  pid_t pid = 0;
  std::ifstream(file) >> pid;
  return pid;
}

TEST(PathLookup, AbsoluteEntriesOnlyFirstExecutableRegularFile) {
  TempDir d;
  fs::create_directories(d.path / "a" / "tool");  // a folder of that name
  fs::create_directories(d.path / "b");
  fs::create_directories(d.path / "c");
  std::ofstream(d.path / "b" / "tool") << "not executable";
  std::ofstream(d.path / "c" / "tool") << "#!/bin/sh\n";
  fs::permissions(d.path / "c" / "tool", fs::perms(0755));
  fs::create_directories(d.path / "d");
  fs::create_symlink(d.path / "c" / "tool", d.path / "d" / "tool");
  const std::string a = (d.path / "a").string(), b = (d.path / "b").string(), c = (d.path / "c").string(),
                    dd = (d.path / "d").string();
  using platform::linux_os::find_in_path_list;
  // The folder in a and the plain file in b are passed over, c holds the first match, and the link
  // in d is not reached.
  EXPECT_EQ(find_in_path_list(a + ":" + b + ":" + c + ":" + dd, "tool"), c + "/tool");
  EXPECT_EQ(find_in_path_list(dd + "/:" + c, "tool"), dd + "/tool");  // a link to an executable counts

  // The current folder (empty entry, ".") and relative entries are never searched.
  auto cwd = fs::current_path();
  // This folder holds an executable named tool, so searching the empty entry or "." would find it.
  fs::current_path(d.path / "c");
  EXPECT_EQ(find_in_path_list(":.:c:" + a, "tool"), std::nullopt);
  // The working folder belongs to the whole process, so it is put back for the tests that follow.
  fs::current_path(cwd);
  // The name has to be a plain file name: one with a slash is refused even where that path exists,
  // as /bin/sh does.
  for (const char* name : {"", ".", "..", "c/tool", "/bin/sh"}) EXPECT_EQ(find_in_path_list(c + ":/bin", name), std::nullopt) << name;
}

TEST(RealTools, PromptArrivesAsOneArgumentInAnEmptyFolderAndIsNeverInterpreted) {
  FixtureProcesses procs;
  TempDir d;
  // A shell that interpreted the prompt would run touch and create this file.
  const fs::path marker = d.path / "X";
  const std::string prompt = "$(touch " + marker.string() + ") \"q\" & ; `touch " + marker.string() + "`";
  auto a = local_cli::run_local_cli(procs, "claude", prompt);
  ASSERT_TRUE(a.ok) << a.text;
  // The tool prints back what it received, so quotes, ampersand and backquotes must appear
  // unchanged inside a single bracketed argument.
  EXPECT_EQ(a.text, "argc=4\n[-p]\n[" + prompt + "]\n[--output-format]\n[text]\nfolder: empty");
  EXPECT_FALSE(fs::exists(marker));
}

TEST(RealTools, LargeOutputErrorsAndSilence) {
  FixtureProcesses procs;
  auto big = local_cli::run_local_cli(procs, "gemini", "BIG");
  ASSERT_TRUE(big.ok);
  // One MiB is far more than a Linux pipe holds by default, 64 KiB, so the output has to be read
  // while the tool is still running.
  EXPECT_EQ(big.text, std::string(1048576, 'a'));

  auto fail = local_cli::run_local_cli(procs, "codex", "FAIL please");
  EXPECT_FALSE(fail.ok);
  EXPECT_EQ(fail.text, "quota exceeded: try later");

  auto quiet = local_cli::run_local_cli(procs, "opencode", "QUIET");
  EXPECT_EQ(quiet.text, "The local CLI returned no text");
}

TEST(RealTools, ATimeLimitEndsTheToolAndItsChildren) {
  FixtureProcesses procs;
  TempDir d;
  const fs::path pidfile = d.path / "child.pid";
  ::setenv("FAKE_CLI_PIDFILE", pidfile.c_str(), 1);
  local_cli::Limits limits;
  // Long enough for the tool to start its child and write the pid; killed sooner, it would leave
  // no file and the assertion on the pid would fail.
  limits.run_timeout = std::chrono::milliseconds(1500);
  auto a = local_cli::run_local_cli(procs, "claude", "SLEEP", limits);
  ::unsetenv("FAKE_CLI_PIDFILE");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text, "The local CLI took longer than 2 minutes");

  pid_t child = pid_in(pidfile);
  ASSERT_GT(child, 0);
  EXPECT_TRUE(ends_soon(child)) << "the tool's child still runs";
}

TEST(RealTools, AChildLeftHoldingTheOutputDoesNotHoldTheReplyAndEndsWithIt) {
  FixtureProcesses procs;
  TempDir d;
  const fs::path pidfile = d.path / "child.pid";
  ::setenv("FAKE_CLI_PIDFILE", pidfile.c_str(), 1);
  local_cli::Limits limits;
  limits.run_timeout = std::chrono::seconds(60);
  auto start = std::chrono::steady_clock::now();
  auto a = local_cli::run_local_cli(procs, "gemini", "CHILD", limits);
  ::unsetenv("FAKE_CLI_PIDFILE");
  EXPECT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.text, "answer before the child");
  // Bounded well below both the child's 30 s and the limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(25));
  pid_t child = pid_in(pidfile);
  ASSERT_GT(child, 0);
  EXPECT_TRUE(ends_soon(child)) << "the child left behind still runs";
}

TEST(RealTools, OutputPastTheCapStopsTheTool) {
  FixtureProcesses procs;
  local_cli::Limits limits;
  // 1 << 20 is 1048576 bytes, and the message names this limit as 1 MB, where the default of 16 <<
  // 20 gives 16 MB.
  limits.max_output_bytes = 1 << 20;
  limits.run_timeout = std::chrono::seconds(60);
  auto start = std::chrono::steady_clock::now();
  auto a = local_cli::run_local_cli(procs, "opencode", "FLOOD", limits);
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text, "The local CLI's answer is too long (more than 1 MB); it was stopped");
  // Well under the 60 s run limit, so it was the cap and not the clock that ended the tool.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST(RealProcesses, EndAllKillsTheRunningProgramsAndTheirChildren) {
  platform::linux_os::LinuxProcesses procs;
  TempDir d;
  const fs::path pidfile = d.path / "child.pid";
  ::setenv("FAKE_CLI_PIDFILE", pidfile.c_str(), 1);
  platform::RunResult result;
  // run blocks until the program ends, so it gets its own thread and this one stays free to call
  // end_all.
  std::thread run([&] { result = procs.run({(kFixtures / "claude").string(), {"-p", "SLEEP"}, true}); });
  // Waits up to 400 x 25 ms = 10 s for the pid. Ending everything before the child exists would
  // prove nothing about children.
  for (int i = 0; i < 400 && pid_in(pidfile) <= 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  ::unsetenv("FAKE_CLI_PIDFILE");
  pid_t child = pid_in(pidfile);
  procs.end_all();
  // The other thread writes result, so it may be read only after the join.
  run.join();
  EXPECT_EQ(result.status, RunResult::Status::Signalled);
  ASSERT_GT(child, 0);
  EXPECT_TRUE(ends_soon(child));
}

TEST(RealTools, DetectionFindsTheStandInsAndTheirVersions) {
  FixtureProcesses procs;
  auto rows = local_cli::detect_local_clis(procs);
  ASSERT_EQ(rows.size(), 4u);
  for (const auto& row : rows) {
    EXPECT_EQ(row["path"], (kFixtures / row["id"].get<std::string>()).string());
    EXPECT_EQ(row["version"], row["id"].get<std::string>() + " 1.2.3 (fake)");
  }
  ::setenv("FAKE_CLI_VERSION_TO_STDERR", "1", 1);
  auto quiet = local_cli::detect_local_clis(procs);
  ::unsetenv("FAKE_CLI_VERSION_TO_STDERR");
  // A version printed on the error stream is not taken, but the tool still counts as installed and
  // keeps its path.
  EXPECT_TRUE(quiet[0]["version"].is_null());
  EXPECT_FALSE(quiet[0]["path"].is_null());
}

TEST(RealProcesses, StartFailureGivesTheSystemText) {
  platform::linux_os::LinuxProcesses procs;
  auto r = procs.run({"/nonexistent/tool", {}, false, std::chrono::seconds(5)});
  EXPECT_EQ(r.status, RunResult::Status::StartFailed);
  // This is the system's text for ENOENT; a start that fails is a status of its own, not an exit
  // code.
  EXPECT_EQ(r.error, "No such file or directory");
  // An argument list beyond the system's limit.
  auto huge = procs.run({"/bin/true", {std::string(3 * 1024 * 1024, 'x')}, false, std::chrono::seconds(5)});
  // 3 MiB in one argument is over the kernel's limit, so execve fails with E2BIG although the
  // program exists.
  EXPECT_EQ(huge.status, RunResult::Status::StartFailed);
  EXPECT_EQ(huge.error, "Argument list too long");
}

}  // namespace

TEST(RealProcesses, DiscardedOutputIsNeverHeldHoweverLong) {
  // 64 MB on each stream, as a converter reporting a damaged file can write.
  platform::linux_os::LinuxProcesses procs;
  // 67108864 is 64 x 1024 x 1024. The shell reaches exit 3 only after both writers have ended, so
  // output that nobody took away would block it for good.
  platform::RunRequest req{"/bin/sh", {"-c", "head -c 67108864 /dev/zero; head -c 67108864 /dev/zero >&2; exit 3"}};
  req.discard_output = true;
  auto r = procs.run(req);
  EXPECT_EQ(r.status, RunResult::Status::Exited);
  EXPECT_EQ(r.exit_code, 3);
  // Empty on purpose: with discard_output the exit code is all that remains of the run.
  EXPECT_TRUE(r.out.empty());
  EXPECT_TRUE(r.err.empty());
}
