/*
 * Turns what both sources delivered since the last cut into one mixed WAV piece, and builds the
 * JSON that announces it. cut_chunk runs the steps in order: empty the buffers, compare the
 * sources while they are still apart, mix them, write the file. No state is kept here between
 * calls; the caller owns the piece index and the running total. Times come from sample counts at
 * 16000 samples per second.
 */
#include "audio/pieces.hpp"

#include <cmath>

#include "audio/wav.hpp"
#include "platform/utf8.hpp"

namespace audio {

namespace {
// A quarter of a second at 16 kHz.
constexpr std::size_t kWindow = 4000;
constexpr std::size_t kMinPiece = 8000;

float rms(const std::vector<float>& v, std::size_t from, std::size_t to) {
  float sum = 0.0f;
  for (std::size_t i = from; i < to; ++i) sum += v[i] * v[i];
  // An empty range divides by 1 and gives 0 instead of NaN.
  std::size_t n = to > from ? to - from : 1;
  return std::sqrt(sum / static_cast<float>(n));
}
}  // namespace

std::vector<SpeechSegment> find_speech_segments(const std::vector<float>& mic, const std::vector<float>& system) {
  std::vector<SpeechSegment> segments;
  for (std::size_t m = 0; m < mic.size(); m += kWindow) {
    // The last window may be shorter than kWindow, and its end time shrinks with it.
    std::size_t n = std::min(kWindow, mic.size() - m);
    float mic_level = rms(mic, m, m + n);
    // Where the system list has already ended it counts as silence, so the microphone then only
    // has to pass 0.02.
    float system_level = system.size() > m ? rms(system, m, std::min(m + kWindow, system.size())) : 0.0f;
    if (!(mic_level > 0.02f && mic_level > 1.6f * system_level)) continue;
    float start = static_cast<float>(m) / 16000.0f;
    float end = start + static_cast<float>(n) / 16000.0f;
    // With loud windows at 0-0.25 and 0.75-1.0 the gap is 0.5, so they become 0-1.0; a window
    // starting at 1.0 instead would open a new segment.
    if (!segments.empty() && start - segments.back().end <= 0.5f) segments.back().end = end;
    else segments.push_back({start, end});
  }
  // Runs after joining, so two short windows with a pause between them can survive while a lone
  // 0.25 s window goes.
  std::erase_if(segments, [](const SpeechSegment& s) { return s.end - s.start < 0.5f; });
  return segments;
}

std::vector<float> mix(std::vector<float> a, const std::vector<float>& b) {
  // Swapping makes the first list the longer one, so this recurses at most once and the loop stays
  // inside a.
  if (a.size() < b.size()) return mix(b, a);
  for (std::size_t i = 0; i < b.size(); ++i) a[i] += b[i];
  return a;
}

shell::Json level_payload(float mic, float system, float seconds) {
  return {{"mic", json_float(mic)}, {"system", json_float(system)}, {"seconds", json_float(seconds)}};
}

shell::Json chunk_payload(const AudioChunk& chunk) {
  shell::Json spoke = shell::Json::array();
  for (const auto& s : chunk.you_spoke) spoke.push_back({json_float(s.start), json_float(s.end)});
  return {{"id", chunk.id},
          {"index", chunk.index},
          {"path", chunk.path},
          {"seconds", json_float(chunk.seconds)},
          {"youSpoke", std::move(spoke)}};
}

shell::Json done_payload(const std::string& id, std::uint32_t chunks, float seconds) {
  return {{"id", id}, {"chunks", chunks}, {"seconds", json_float(seconds)}};
}

shell::Json error_payload(const std::string& id, const std::string& message) {
  return {{"id", id}, {"message", message}};
}

std::string path_text(const std::filesystem::path& path) { return platform::utf8::lossy(path.native()); }

std::optional<AudioChunk> write_piece(const std::string& id, const std::filesystem::path& folder, std::uint32_t index,
                                      std::span<const float> samples, std::vector<SpeechSegment> segments,
                                      std::string& error) {
  // Leaves `error` untouched, which is how a caller tells a piece that is too short from a failed
  // write.
  if (samples.size() < kMinPiece) return std::nullopt;
  std::filesystem::path path = folder / piece_name(index);
  error = write_wav(path, samples);
  if (!error.empty()) return std::nullopt;
  return AudioChunk{id, index, path_text(path), static_cast<float>(samples.size()) / 16000.0f, std::move(segments)};
}

std::optional<AudioChunk> cut_chunk(const CutContext& cut, std::uint32_t index, float& total) {
  std::vector<float> mic = cut.mic_buffer.take();
  std::vector<float> system = cut.system_buffer.take();
  std::vector<SpeechSegment> segments;
  // Needs both sources to compare, and must come before the next line moves mic away.
  if (cut.mic && cut.system) segments = find_speech_segments(mic, system);
  std::vector<float> mixed = mix(std::move(mic), system);
  std::string error;
  auto chunk = write_piece(cut.id, cut.folder, index, mixed, std::move(segments), error);
  if (!error.empty()) cut.host.emit("audio-error", error_payload(cut.id, error));
  if (chunk) total += chunk->seconds;
  return chunk;
}

}  // namespace audio
