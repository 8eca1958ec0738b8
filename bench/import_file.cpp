// Imports one audio file into pieces the way the program's import does, and reports the time
// taken and how much the resident memory grew: "seconds=S rss_growth_kb=K pieces=N".
// With --worker, the whole import thread's work: the decoding pass, else the ffmpeg converter.
// With --one-thread, the decoding pass on the calling thread alone (as before MP3s were decoded
// in parallel), for comparison.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "audio/import.hpp"
#include "audio/media/media.hpp"
#include "platform/linux/processes.hpp"
#include "shell/host.hpp"

namespace {

// A host that drops every event.
struct QuietHost final : shell::Host {
  bool has_window(std::string_view) override { return false; }
  bool create_window(const shell::WindowConfig&) override { return false; }
  void show(std::string_view) override {}
  void hide(std::string_view) override {}
  void unminimize(std::string_view) override {}
  void focus(std::string_view) override {}
  void center(std::string_view) override {}
  void set_always_on_top(std::string_view, bool) override {}
  void set_visible_on_all_workspaces(std::string_view, bool) override {}
  void set_position(std::string_view, shell::Point) override {}
  std::optional<bool> is_visible(std::string_view) override { return std::nullopt; }
  std::optional<shell::Monitor> primary_monitor() override { return std::nullopt; }
  void emit(std::string_view, const shell::Json&) override {}
  void emit_to(std::string_view, std::string_view, const shell::Json&) override {}
  void set_page_value(std::string_view, const shell::Json&) override {}
  void run_on_main(std::function<void()> work) override { work(); }
  void spawn_task(std::function<void()> work) override { work(); }
  void exit(int) override {}
};

long rss_kb() {
  std::ifstream in("/proc/self/statm");
  long pages = 0, resident = 0;
  in >> pages >> resident;
  return resident * 4;
}

// The resident high-water mark of this program's own memory (getrusage's maximum also counts
// the memory of the process that started us, as it was when it started us).
long peak_kb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool worker = argc == 4 && std::string(argv[1]) == "--worker";
  const bool one_thread = argc == 4 && std::string(argv[1]) == "--one-thread";
  if (argc != 3 && !worker && !one_thread) {
    std::fprintf(stderr, "usage: import_file [--worker|--one-thread] FILE FOLDER\n");
    return 2;
  }
  const char* file = argv[argc - 2];
  const char* folder = argv[argc - 1];
  audio::use_linked_module(audio::media::module_table());
  QuietHost host;
  long before = rss_kb();
  auto t0 = std::chrono::steady_clock::now();
  if (worker) {
    platform::linux_os::LinuxProcesses processes;
    platform::Platform platform;
    platform.processes = &processes;
    audio::ImportJob job;
    job.env.host = &host;
    job.env.platform = &platform;
    job.id = "rec-bench";
    job.folder = folder;
    job.input = file;
    job.piece_samples = 60 * 16000;
    audio::import_worker(job);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("seconds=%.3f rss_growth_kb=%ld\n", seconds, peak_kb() - before);
    return 0;
  }
  auto outcome = one_thread ? audio::cut_into_pieces(host, audio::media::open_with_ffmpeg(file, {.threads = 1}),
                                                     folder, "rec-bench", 60 * 16000)
                            : audio::decode_audio_file(host, file, folder, "rec-bench", 60 * 16000);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("seconds=%.3f rss_growth_kb=%ld pieces=%u\n", seconds, peak_kb() - before, outcome.chunks);
  return outcome.kind == audio::DecodeOutcome::Kind::Success ? 0 : 1;
}
