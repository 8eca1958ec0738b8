#pragma once
// The meeting recorder: the one active recording, its start and stop, and the recording thread
// that cuts what the sources deliver into pieces.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "audio/samples.hpp"
#include "platform/audio_capture.hpp"
#include "platform/platform.hpp"
#include "shell/host.hpp"
#include "shell/reply.hpp"

namespace audio {

// What the recorder and the import reach; copied into their threads, so everything it points
// at lives as long as the program.
struct Env {
  shell::Host* host = nullptr;
  platform::Platform* platform = nullptr;
  std::function<void(bool on)> indicator;  // the tray's recording indicator, on the main thread
  std::chrono::milliseconds start_timeout = std::chrono::seconds(90);
};

using StopFlag = std::shared_ptr<std::atomic<bool>>;
inline StopFlag new_stop_flag() { return std::make_shared<std::atomic<bool>>(false); }

struct RecordingSession {
  std::string id;
  StopFlag stop;
  std::uint64_t started_at = 0;
  bool mic = false, system = false;
  bool capturing = false;  // the recording thread reported that every source captures
};

// Managed state: the active recording, if any.
struct Recorder {
  std::optional<RecordingSession> session;
};

struct RecorderJob {
  std::promise<std::string> started;  // "" once capturing, else the error sentence
  Env env;
  std::filesystem::path folder;
  std::string id;
  std::chrono::seconds piece_length{20};
  StopFlag stop;
  bool mic = false, system = false;
};

// Brings a requested piece length into 20..110 seconds.
std::uint32_t clamp_piece_seconds(std::uint32_t seconds);

shell::Reply start_recording(const Env& env, bool mic, bool system, std::uint32_t chunk_seconds);
// Takes the session out and sets its flag; the indicator goes off. Never waits.
void stop_active_recording(const Env& env);
// Empties the recorder when it holds the session `id`.
void clear_session_if(shell::Host& host, const std::string& id);
// {"id", "startedAt", "mic", "system"} or null.
shell::Json recording_status(shell::Host& host);
bool recording_active(shell::Host& host);

// Sets the tray's indicator from the held session, on the main thread, in call order.
void refresh_indicator(const Env& env);

// One source's capture: its stream fills `buffer` and `level`.
struct SourceCapture {
  CaptureBuffer buffer;
  LevelCell level;
  StreamResampler resampler;
  platform::CaptureFormat format;
};
platform::CaptureOpen build_capture_stream(platform::AudioCapture& capture, platform::CaptureSource source,
                                           SourceCapture& into);

void recording_thread(RecorderJob job);

// At exit: stops the active recording and waits, at most `within`, until every recording thread
// has written its last piece and ended. True when they all ended in time.
bool finish_recordings_at_exit(shell::Host& host, std::chrono::milliseconds within);

// How many recording and import threads are running (tests wait for them to end).
int running_threads();
// Counts one thread from before it starts until it ends.
struct ThreadCount {
  ThreadCount();
  ~ThreadCount();
  ThreadCount(const ThreadCount&) = delete;
  ThreadCount& operator=(const ThreadCount&) = delete;
};

}  // namespace audio
