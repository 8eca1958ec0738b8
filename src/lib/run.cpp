/*
 * Puts the application together, hands the thread to the shell's loop and ends the process with
 * the loop's result. The shell comes first, then states, plugins, platform and commands; the
 * callbacks are installed before the loop starts, since it is the loop that calls them. They hold
 * the context and the router by reference to locals of run, which never returns, so those locals
 * live as long as the loop does. Every way out ends the process directly, without unwinding that
 * stack.
 */
#include "lib/run.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "lib/assembly.hpp"
#include "lib/commands.hpp"
#include "lib/router.hpp"
#include "lib/windows.hpp"
#include "lib/x11.hpp"
#include "platform/processes.hpp"
#include "shell/assets.hpp"

namespace lib {

namespace {

struct ConfigBuild {
  shell::AppConfig config;
  std::string error;
};

// Thread entry point. An exception that left it would terminate the process, so its text travels
// back in the struct, where an empty error means success.
void* build_config(void* data) {
  auto* build = static_cast<ConfigBuild*>(data);
  try {
    build->config = shell::parse_app_config(shell::embedded_config());
  } catch (const std::exception& e) {
    build->error = e.what();
  }
  return nullptr;
}

// The configuration is built on a thread with an 8 MiB stack; the caller waits for it.
shell::AppConfig build_config_on_thread() {
  ConfigBuild build;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8388608);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, &build_config, &build);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
    std::abort();
  }
  // The thread writes into `build` on this stack, so nothing may be read from it, and this
  // function may not return, before the join.
  pthread_join(thread, nullptr);
  if (!build.error.empty()) {
    std::fprintf(stderr, "error: building the application context failed: %s\n", build.error.c_str());
    std::exit(101);
  }
  return std::move(build.config);
}

// Starts at 1 to skip the program's name and compares whole arguments: "--hidden=1" does not count
// as "--hidden".
bool has_arg(int argc, char** argv, const char* arg) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], arg) == 0) return true;
  return false;
}

std::string service_base() {
  const char* env = std::getenv("LETTRICK_SERVICE_BASE");
  // A variable that is set but empty counts as unset.
  return env && *env ? env : LETTRICK_SERVICE_BASE_DEFAULT;
}

// Sign-in service settings for tests (the local emulator), honoured only by builds with test hooks.
shell::Json test_boot_extra() {
  shell::Json extra = shell::Json::object();
#ifdef LETTRICK_TEST_HOOKS
  const char* env = std::getenv("LETTRICK_TEST_FIREBASE");
  if (env && *env) {
    // With exceptions turned off, malformed text gives a discarded value, which is not an object
    // and is therefore ignored.
    shell::Json parsed = shell::Json::parse(env, nullptr, false);
    if (parsed.is_object()) extra["testFirebase"] = std::move(parsed);
  }
  // A shorter limit for one calendar's read, in whole milliseconds.
  const char* read_ms = std::getenv("LETTRICK_TEST_CALENDAR_READ_MS");
  if (read_ms && *read_ms) {
    char* end = nullptr;
    const long long ms = std::strtoll(read_ms, &end, 10);
    // The whole text must be a number: "250" is taken, while "250ms" stops at the m and "0" is
    // below the minimum, so both are ignored.
    if (*end == '\0' && ms >= 1) extra["testCalendarReadMs"] = ms;
  }
#endif
  return extra;
}

}  // namespace

void run(int argc, char** argv) {
  const bool hidden = has_arg(argc, argv, "--hidden");

  shell::ShellOptions options;
  options.automation = has_arg(argc, argv, "--automation");
  options.service_base = service_base();
  options.boot_extra = test_boot_extra();
  options.activate_running = !hidden;  // a second launch at log-in shows nothing
  auto shell = std::make_unique<shell::GtkShell>(options);

  register_states(*shell);
  register_plugins(*shell);

  auto real = make_real_platform();
  Context ctx{*shell, real->platform};
  attach_x11(ctx);
  Router router(*shell);
  register_shell_commands(router, ctx);
  register_service_commands(router, ctx);
  register_audio_commands(router, ctx);

  shell->set_setup([&ctx, hidden] { return setup_app(ctx, hidden); });
  shell->set_activate_handler([&ctx] { show_window(ctx, "main"); });
  shell->set_display_lost_handler([&ctx] { finish_recordings_at_exit(ctx); });
  shell->set_window_event_handler(
      [&ctx](const std::string& label, const shell::WindowEvent& event) { handle_window_event(ctx, label, event); });
  shell->set_command_handler([&router](const std::string& window, const std::string& command, shell::Json args,
                                       shell::Respond respond) {
    router.dispatch(command, std::move(args), Caller{window}, std::move(respond));
  });

  shell::AppConfig config = build_config_on_thread();

  std::string error;
  int code = shell->run(std::move(config), error);
  // Runs before the code is examined, so recordings are finished after a failed start too.
  finish_recordings_at_exit(ctx);
  if (real->platform.processes) real->platform.processes->end_all();  // tools still running end with us
  if (code < 0) {
    // -1 and -2 choose the words put before the error text; other negative codes print the text
    // alone. All of them leave with status 1.
    const char* format = code == -1   ? "error while building Lettrick: %s\n"
                         : code == -2 ? "Failed to setup app: %s\n"
                                      : "%s\n";
    std::fprintf(stderr, format, error.c_str());
    std::fflush(stderr);
    std::_Exit(1);
  }
  // _Exit runs no destructors or exit handlers and does not flush stdio, so buffered output has to
  // be written out here.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

}  // namespace lib
