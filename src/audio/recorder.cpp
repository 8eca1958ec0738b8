/*
 * Runs one recording session at a time on a detached thread. start_recording books the session,
 * launches the thread and waits on its promise, so its reply tells whether capture began. The
 * thread opens the streams, whose handlers fill one buffer per source, and cuts pieces until the
 * shared stop flag is set. Stopping sets that flag and drops the session without waiting, so an
 * earlier thread may still be writing its last piece while a new session is held. Session changes
 * made after the start therefore go by id, under the recorder's mutex.
 */
#include "audio/recorder.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <thread>
#include <variant>

#include "audio/pieces.hpp"
#include "audio/recordings.hpp"

namespace audio {

namespace {

using Clock = std::chrono::steady_clock;
using platform::CaptureFormat;
using platform::CaptureSource;

shell::Managed<Recorder>* recorder_of(shell::Host& host) { return host.state<Recorder>(); }

// Whole seconds and the rest are converted apart: 2.5 s becomes 2 + 500000000 / 1e9.
float seconds_since(Clock::time_point t) {
  auto d = Clock::now() - t;
  auto whole = std::chrono::duration_cast<std::chrono::seconds>(d);
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(d - whole);
  return static_cast<float>(whole.count()) + static_cast<float>(nanos.count()) / 1e9f;
}

template <class T>
void deliver(SourceCapture& into, const void* data, std::size_t bytes) {
  // Turns bytes into a count of single sample values, so 4096 bytes of float give 1024; an
  // incomplete value at the end is dropped.
  handle_input_samples(into.resampler, static_cast<const T*>(data), bytes / sizeof(T), into.buffer, into.level);
}

std::atomic<int> live_threads{0};

// Recording threads alive, for the exit's wait.
std::mutex recordings_mutex;
std::condition_variable recordings_ended;
// Guarded by recordings_mutex.
int live_recordings = 0;

// Held by the thread's closure, so the count rises before the thread runs and falls after
// recording_thread has returned, or when the thread could not be created.
struct RecordingCount {
  RecordingCount() {
    std::lock_guard g(recordings_mutex);
    ++live_recordings;
  }
  ~RecordingCount() {
    std::lock_guard g(recordings_mutex);
    if (--live_recordings == 0) recordings_ended.notify_all();
  }
  RecordingCount(const RecordingCount&) = delete;
  RecordingCount& operator=(const RecordingCount&) = delete;
};

}  // namespace

bool finish_recordings_at_exit(shell::Host& host, std::chrono::milliseconds within) {
  // The main loop has ended: the flag alone, no indicator (the tray goes with the program).
  if (auto* r = recorder_of(host)) {
    std::lock_guard g(r->mutex);
    if (r->value.session) r->value.session->stop->store(true);
    r->value.session.reset();
  }
  // The recorder's mutex is released by now: an ending thread takes it in clear_session_if, and
  // holding it here would stall that thread until the wait ran out.
  std::unique_lock lock(recordings_mutex);
  return recordings_ended.wait_for(lock, within, [] { return live_recordings == 0; });
}

int running_threads() { return live_threads.load(); }
ThreadCount::ThreadCount() { ++live_threads; }
ThreadCount::~ThreadCount() { --live_threads; }

// 5 becomes 20, 300 becomes 110, and 60 stays.
std::uint32_t clamp_piece_seconds(std::uint32_t seconds) { return std::clamp<std::uint32_t>(seconds, 20, 110); }

// The handlers keep a reference to `into`, so it must outlive the stream that is returned.
platform::CaptureOpen build_capture_stream(platform::AudioCapture& capture, CaptureSource source, SourceCapture& into) {
  platform::CaptureHandlers handlers;
  // An empty string accepts the format; any other text is the reason for refusing it.
  handlers.on_format = [&into](const CaptureFormat& format) -> std::string {
    if (format.sample == CaptureFormat::Sample::Other) return "Unsupported audio format " + format.sample_name;
    auto state = ResamplerState::for_rate(format.rate);
    if (!state) return "The device reports a sample rate of 0";
    std::lock_guard g(into.resampler.mutex);
    into.resampler.state = *state;
    // A reported count of 0 channels is taken as mono.
    into.resampler.channels = format.channels == 0 ? 1 : format.channels;
    into.format = format;
    return "";
  };
  handlers.on_data = [&into](const void* data, std::size_t bytes) {
    switch (into.format.sample) {
      case CaptureFormat::Sample::F32: return deliver<float>(into, data, bytes);
      case CaptureFormat::Sample::I32: return deliver<std::int32_t>(into, data, bytes);
      case CaptureFormat::Sample::I16: return deliver<std::int16_t>(into, data, bytes);
      case CaptureFormat::Sample::U16: return deliver<std::uint16_t>(into, data, bytes);
      // on_format has refused this kind, so there is nothing to deliver.
      case CaptureFormat::Sample::Other: return;
    }
  };
  handlers.on_error = [](const std::string& error) {
    std::fprintf(stderr, "audio stream error: %s\n", error.c_str());
    std::fflush(stderr);
  };
  return capture.open(source, std::move(handlers));
}

void refresh_indicator(const Env& env) {
  if (!env.indicator) return;
  // The session is read when the task runs, not when it is queued, so a late task shows the state
  // of that moment. env is copied because the caller may have returned by then.
  env.host->run_on_main([env] {
    bool on = false;
    if (auto* r = recorder_of(*env.host)) {
      std::lock_guard g(r->mutex);
      on = r->value.session && r->value.session->capturing;
    }
    // Called after the mutex is released, so the indicator's code may itself ask for the
    // recorder's state.
    env.indicator(on);
  });
}

void stop_active_recording(const Env& env) {
  if (auto* r = recorder_of(*env.host)) {
    std::lock_guard g(r->mutex);
    // The flag must be set before the session goes; the recording thread holds its own share of it
    // and sees the change.
    if (r->value.session) r->value.session->stop->store(true);
    r->value.session.reset();
  }
  refresh_indicator(env);
}

void clear_session_if(shell::Host& host, const std::string& id) {
  auto* r = recorder_of(host);
  if (!r) return;
  std::lock_guard g(r->mutex);
  // The id check keeps a thread that ends late from clearing a recording started after it.
  if (r->value.session && r->value.session->id == id) r->value.session.reset();
}

bool recording_active(shell::Host& host) {
  auto* r = recorder_of(host);
  if (!r) return false;
  std::lock_guard g(r->mutex);
  // True from the moment a session is booked, even before its sources capture; the indicator waits
  // for `capturing`.
  return r->value.session.has_value();
}

shell::Json recording_status(shell::Host& host) {
  auto* r = recorder_of(host);
  if (!r) return nullptr;
  std::lock_guard g(r->mutex);
  if (!r->value.session) return nullptr;
  const RecordingSession& s = *r->value.session;
  return {{"id", s.id}, {"startedAt", s.started_at}, {"mic", s.mic}, {"system", s.system}};
}

shell::Reply start_recording(const Env& env, bool mic, bool system, std::uint32_t chunk_seconds) {
  if (!mic && !system) return shell::Reply::error("Choose at least one sound source.");
  auto* r = recorder_of(*env.host);
  if (!r) return shell::Reply::error("Recorder unavailable");

  RecorderJob job;
  {
    std::lock_guard g(r->mutex);
    // A start during a recording is no error: it answers with the id of the one already running.
    if (r->value.session) return shell::Reply::json(r->value.session->id);
    auto dir = recordings_dir(env.platform->folders);
    if (auto* e = std::get_if<std::string>(&dir)) return shell::Reply::error(*e);
    auto made = new_recording_folder(std::get<std::filesystem::path>(dir));
    if (auto* e = std::get_if<std::string>(&made)) return shell::Reply::error(*e);
    auto& folder = std::get<RecordingFolder>(made);
    job.stop = new_stop_flag();
    // Booked under the same lock as the check above, so two starts at once cannot both pass. It
    // stays with `capturing` false until the thread reports success.
    r->value.session = RecordingSession{folder.id, job.stop, now_millis(), mic, system};
    job.id = folder.id;
    job.folder = folder.path;
  }
  // The id, the flag and the future are taken out before job moves into the thread, since they are
  // still needed here afterwards.
  const std::string id = job.id;
  StopFlag stop = job.stop;
  job.env = env;
  job.piece_length = std::chrono::seconds(clamp_piece_seconds(chunk_seconds));
  job.mic = mic;
  job.system = system;
  std::future<std::string> started = job.started.get_future();
  try {
    // Shared pointers let the closure own the two counters, which cannot be copied or moved.
    // Nobody joins the thread; its end shows through them.
    std::thread([job = std::move(job), counted = std::make_shared<ThreadCount>(),
                 recording = std::make_shared<RecordingCount>()]() mutable {
      recording_thread(std::move(job));
    }).detach();
  } catch (const std::exception& e) {
    stop->store(true);
    clear_session_if(*env.host, id);
    return shell::Reply::error(std::string("The recording could not start: ") + e.what());
  }

  // Stays empty when the thread does not report in time or drops its promise without a value; both
  // lead to the same reply below.
  std::optional<std::string> result;
  if (started.wait_for(env.start_timeout) == std::future_status::ready) {
    try {
      result = started.get();
    } catch (const std::future_error&) {
    }
  }
  if (!result) {
    // The thread may still be busy opening a source. Once it gets through, the set flag ends its
    // loop at the first check.
    stop->store(true);
    clear_session_if(*env.host, id);
    return shell::Reply::error("Recording did not start. Check Permissions and try again.");
  }
  // The thread reported an error and leaves by itself, so the flag is not needed.
  if (!result->empty()) {
    clear_session_if(*env.host, id);
    return shell::Reply::error(*result);
  }
  {
    std::lock_guard g(r->mutex);
    // The session may have been stopped or replaced since the report, hence the id check.
    if (r->value.session && r->value.session->id == id) r->value.session->capturing = true;
  }
  refresh_indicator(env);
  env.host->emit("recording-started", id);
  return shell::Reply::json(id);
}

void recording_thread(RecorderJob job) {
  shell::Host& host = *job.env.host;
  // Declared before the streams, so it is destroyed after them and the handlers never outlive what
  // they write to.
  SourceCapture mic, system;
  std::unique_ptr<platform::CaptureStream> mic_stream, system_stream;
  platform::AudioCapture* capture = job.env.platform->capture;
  if (job.mic) {
    platform::CaptureOpen open;
    if (capture) open = build_capture_stream(*capture, CaptureSource::Microphone, mic);
    else open.no_device = true;
    if (!open.stream) {
      job.started.set_value(open.no_device ? "No microphone was found."
                                           : "The microphone could not start: " + open.error);
      return;
    }
    mic_stream = std::move(open.stream);
  }
  if (job.system) {
    platform::CaptureOpen open;
    if (capture) open = build_capture_stream(*capture, CaptureSource::SystemOutput, system);
    else open.no_device = true;
    if (!open.stream) {
      // Closes the microphone before the failure is reported, so it is no longer held when the
      // caller gets its answer.
      mic_stream.reset();
      job.started.set_value(open.no_device ? "No sound output was found."
                                           : "Computer audio could not be recorded (" + open.error +
                                                 "). Check Permissions.");
      return;
    }
    system_stream = std::move(open.stream);
  }
  // Sent once every requested source is open; this releases start_recording.
  job.started.set_value("");

  const Clock::time_point start = Clock::now();
  Clock::time_point last_cut = Clock::now();
  std::uint32_t index = 0;
  float total = 0.0f;
  CutContext cut{host, job.id, job.folder, job.mic, job.system, mic.buffer, system.buffer};
  // The index moves on only for a written piece. One that was too short or failed leaves its
  // number to the next, and the final index is the number of pieces for "audio-done".
  auto announce = [&](std::optional<AudioChunk> chunk) {
    if (!chunk) return;
    host.emit("audio-chunk", chunk_payload(*chunk));
    ++index;
  };
  // The flag is looked at once per round, so a stop is noticed after about 120 ms, or later if a
  // piece is being written.
  while (!job.stop->load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    host.emit("audio-level", level_payload(mic.level.load(), system.level.load(), seconds_since(start)));
    if (Clock::now() - last_cut >= job.piece_length) {
      // Set before the cut, so the time spent writing counts towards the next piece.
      last_cut = Clock::now();
      announce(cut_chunk(cut, index, total));
    }
  }
  // The streams close before the last cut, so that it takes all they delivered. This remainder may
  // be under half a second and then gives no piece.
  mic_stream.reset();
  system_stream.reset();
  announce(cut_chunk(cut, index, total));
  host.emit("audio-done", done_payload(job.id, index, total));
  // After stop_active_recording the session is already gone and this changes nothing.
  clear_session_if(host, job.id);
  refresh_indicator(job.env);
}

}  // namespace audio
