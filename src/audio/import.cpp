/*
 * Turns an audio file into a recording made of 16 kHz pieces. import_audio checks the path, makes
 * the folder and starts a detached thread that runs import_worker. There decode_audio_file opens
 * the file through the audio module, and cut_into_pieces resamples its blocks and writes them
 * through PieceCutter, which emits "audio-chunk" for each piece. If that pass finds the file
 * unreadable, the ffmpeg program converts it to a WAV file, which is decoded the same way. The
 * identifiers of running imports sit in a set behind imports_mutex, so import_running can be asked
 * from another thread.
 */
#include "audio/import.hpp"

#include <mutex>
#include <set>
#include <thread>
#include <variant>
#include <vector>

#include "audio/module.hpp"
#include "audio/pieces.hpp"
#include "audio/recordings.hpp"

namespace fs = std::filesystem;

namespace audio {

namespace {

// No recorder means a rate below this; at 1 Hz one packet would expand into hours of output.
constexpr int kLowestRate = 1000;

// Pieces of exactly `piece_samples` from the 16 kHz output, the last one shorter.
struct PieceCutter {
  shell::Host& host;
  const fs::path& folder;
  const std::string& id;
  std::size_t piece_samples;
  // Resampled samples not yet written; after a successful cut_full fewer than piece_samples
  // remain.
  std::vector<float> buffer;
  // The next piece's number, and so also the count of pieces written.
  std::uint32_t index = 0;
  float seconds = 0.0f;

  // "" or the writer's error text.
  std::string flush(std::span<const float> samples) {
    std::string error;
    auto chunk = write_piece(id, folder, index, samples, {}, error);
    if (!error.empty()) return error;
    // No piece and no error: the number and the length stay as they were, so an import that writes
    // nothing ends with index 0.
    if (!chunk) return "";
    seconds += chunk->seconds;
    host.emit("audio-chunk", chunk_payload(*chunk));
    ++index;
    return "";
  }
  // Writes every whole piece the buffer holds; one packet can hold several at a low rate.
  std::string cut_full() {
    std::size_t taken = 0;
    std::string error;
    // With pieces of 960000 and 2000000 samples held, two pieces are written and 80000 samples
    // stay. piece_samples must be above 0, or taken would never advance.
    while (error.empty() && buffer.size() - taken >= piece_samples) {
      error = flush(std::span<const float>(buffer.data() + taken, piece_samples));
      if (error.empty()) taken += piece_samples;
    }
    // Erased once after the loop, so the remainder moves only once however many pieces were cut.
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(taken));
    return error;
  }
};

}  // namespace

DecodeOutcome decode_audio_file(shell::Host& host, const fs::path& file, const fs::path& folder,
                                const std::string& id, std::size_t piece_samples) {
  using Kind = DecodeOutcome::Kind;
  auto module = audio_module();
  if (auto* e = std::get_if<std::string>(&module)) return {Kind::Error, 0, 0.0f, *e};
  return cut_into_pieces(host, std::get<const AudioModule*>(module)->open_file(file), folder, id, piece_samples);
}

DecodeOutcome cut_into_pieces(shell::Host& host, OpenedFile opened, const fs::path& folder, const std::string& id,
                              std::size_t piece_samples) {
  using Kind = DecodeOutcome::Kind;
  switch (opened.kind) {
    case OpenedFile::Kind::Opened: break;
    case OpenedFile::Kind::CannotOpen: return {Kind::Error, 0, 0.0f, "That file could not be opened."};
    case OpenedFile::Kind::OutOfMemory: return {Kind::Error, 0, 0.0f, "Out of memory"};
    // The one kind of failure that import_worker answers with the converter; an Error is reported
    // as it is.
    case OpenedFile::Kind::Unreadable: return {Kind::Unreadable};
  }

  PieceCutter cutter{host, folder, id, piece_samples, {}};
  // One piece and a second of 16 kHz samples to spare, so completing a piece seldom reallocates.
  cutter.buffer.reserve(piece_samples + 16000);
  std::optional<ResamplerState> resampler;
  int resampler_rate = 0;
  bool decoded = false;
  std::string error;
  SoundBlock block;
  while (opened.decoder->next(block)) {
    if (block.rate <= 0) continue;  // a rate of 0 has no step: such frames are not sound
    // Each sample would become thousands: refused, not converted.
    if (block.rate < kLowestRate) return {Kind::Error, cutter.index, cutter.seconds, kUnreadable};
    if (!resampler || block.rate != resampler_rate) {
      // A rate changing mid-stream changes the step; what the averaging holds carries over.
      auto state = ResamplerState::for_rate(static_cast<std::uint32_t>(block.rate));
      if (resampler) state->pos = resampler->pos, state->sum = resampler->sum, state->count = resampler->count;
      resampler = state;
      resampler_rate = block.rate;
    }
    // A file whose blocks all lack a rate never gets here and ends as Unreadable, not as NoSound.
    decoded = true;
    if (block.planes) {
      mix_planes_and_resample(*resampler, block.planes, block.frames, block.channels, cutter.buffer);
    } else if (block.interleaved) {
      // This call takes the number of values, not frames: 1024 stereo frames are passed as 2048.
      mix_and_resample(*resampler, block.interleaved, block.frames * block.channels, block.channels, cutter.buffer,
                       true);
    }
    error = cutter.cut_full();
    if (!error.empty()) return {Kind::Error, cutter.index, cutter.seconds, error};
  }
  if (!decoded) return {Kind::Unreadable};
  // The rest, shorter than a piece and possibly empty.
  error = cutter.flush(cutter.buffer);
  if (!error.empty()) return {Kind::Error, cutter.index, cutter.seconds, error};
  if (cutter.index == 0) return {Kind::NoSound};
  return {Kind::Success, cutter.index, cutter.seconds, ""};
}

namespace {

std::mutex imports_mutex;
std::set<std::string> running_imports;

// Holds the identifier in the running set from before the thread starts until it ends.
struct RunningImport {
  std::string id;
  explicit RunningImport(std::string i) : id(std::move(i)) {
    std::lock_guard g(imports_mutex);
    running_imports.insert(id);
  }
  ~RunningImport() {
    std::lock_guard g(imports_mutex);
    running_imports.erase(id);
  }
  // A copy's destructor would erase the identifier while the import still runs, so holders share
  // one object through a shared_ptr.
  RunningImport(const RunningImport&) = delete;
  RunningImport& operator=(const RunningImport&) = delete;
};

}  // namespace

bool import_running(const std::string& id) {
  std::lock_guard g(imports_mutex);
  return running_imports.contains(id);
}

void import_worker(ImportJob job) {
  shell::Host& host = *job.env.host;
  using Kind = DecodeOutcome::Kind;
  DecodeOutcome outcome = decode_audio_file(host, job.input, job.folder, job.id, job.piece_samples);
  platform::Processes* processes = job.env.platform->processes;
  // Without a process runner or an ffmpeg on the path, the outcome stays Unreadable and is
  // reported below.
  if (outcome.kind == Kind::Unreadable && processes) {
    if (auto ffmpeg = processes->find_on_path("ffmpeg")) {
      std::error_code ec;
      // An absolute path starts with a slash, so ffmpeg cannot take a file name with a colon for a
      // protocol. A failure here is noticed only after the run, through ec.
      fs::path input = fs::absolute(job.input, ec);
      fs::path converted = job.folder / "converted.wav";
      platform::RunRequest run;
      run.program = *ffmpeg;
      run.args = {"-nostdin", "-y", "-v", "error", "-protocol_whitelist", "file", "-i", input.string(), "-vn",
                  "-ac", "1", "-ar", "16000", "-f", "wav", converted.string()};
      run.discard_output = true;  // a damaged file can make error text without end
      platform::RunResult result = processes->run(run);
      if (!ec && result.status == platform::RunResult::Status::Exited && result.exit_code == 0 &&
          fs::exists(converted, ec)) {
        // Numbering starts at 0 again without overwriting anything: an Unreadable first pass has
        // written no piece.
        outcome = decode_audio_file(host, converted, job.folder, job.id, job.piece_samples);
        fs::remove(converted, ec);
      }
    }
  }
  switch (outcome.kind) {
    case Kind::Success: host.emit("audio-done", done_payload(job.id, outcome.chunks, outcome.seconds)); break;
    case Kind::Unreadable: host.emit("audio-error", error_payload(job.id, kUnreadable)); break;
    case Kind::NoSound: host.emit("audio-error", error_payload(job.id, "No sound was found in that file.")); break;
    case Kind::Error: host.emit("audio-error", error_payload(job.id, outcome.error)); break;
  }
}

shell::Reply import_audio(const Env& env, const std::string& path, std::uint32_t chunk_seconds) {
  std::error_code ec;
  // System calls end a path at its first NUL, so such a path would name another file than the text
  // given. Folders and devices are refused too.
  if (path.empty() || path.find('\0') != std::string::npos || !fs::is_regular_file(path, ec))
    return shell::Reply::error("That file could not be opened.");
  auto dir = recordings_dir(env.platform->folders);
  if (auto* e = std::get_if<std::string>(&dir)) return shell::Reply::error(*e);
  auto made = new_recording_folder(std::get<fs::path>(dir));
  if (auto* e = std::get_if<std::string>(&made)) return shell::Reply::error(*e);
  auto& folder = std::get<RecordingFolder>(made);
  // 60 seconds at 16 kHz make 960000 samples. The identifier is copied into the job, as the reply
  // still needs it after the job has moved to the thread.
  ImportJob job{env, folder.id, folder.path, path, std::size_t{clamp_piece_seconds(chunk_seconds)} * kRate};
  try {
    // Registered before the thread exists, so import_running is already true when the reply goes
    // out. If the thread cannot start, the last holder's end erases the identifier again.
    auto running = std::make_shared<RunningImport>(job.id);
    std::thread([job = std::move(job), counted = std::make_shared<ThreadCount>(), running]() mutable {
      import_worker(std::move(job));
    }).detach();
  } catch (const std::exception& e) {
    return shell::Reply::error(std::string("The import could not start: ") + e.what());
  }
  return shell::Reply::json(folder.id);
}

}  // namespace audio
