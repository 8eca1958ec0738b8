#pragma once
// Pieces of a recording: speech segments, the mix of both sources, the piece events.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/samples.hpp"
#include "shell/host.hpp"

namespace audio {

// Seconds from the start of a piece in which the microphone was louder than the computer.
struct SpeechSegment {
  float start = 0.0f;
  float end = 0.0f;
  bool operator==(const SpeechSegment&) const = default;
};

// Quarter-second windows where the microphone's level is above 0.02 and above 1.6 times the
// system's; windows at most 0.5 s apart join; segments shorter than 0.5 s are dropped.
std::vector<SpeechSegment> find_speech_segments(const std::vector<float>& mic, const std::vector<float>& system);

// The longer list with the shorter one added position by position (no scaling, no clamping).
std::vector<float> mix(std::vector<float> a, const std::vector<float>& b);

struct AudioChunk {
  std::string id;
  std::uint32_t index = 0;
  std::string path;  // as text
  float seconds = 0.0f;
  std::vector<SpeechSegment> you_spoke;
};

shell::Json level_payload(float mic, float system, float seconds);
shell::Json chunk_payload(const AudioChunk& chunk);
shell::Json done_payload(const std::string& id, std::uint32_t chunks, float seconds);
shell::Json error_payload(const std::string& id, const std::string& message);

// A path as text, with what is not UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// Writes `samples` as the piece `index` of `folder` when they hold half a second or more.
// Gives the piece (not yet announced), or nothing: too short, or `error` set by the writer.
std::optional<AudioChunk> write_piece(const std::string& id, const std::filesystem::path& folder, std::uint32_t index,
                                      std::span<const float> samples, std::vector<SpeechSegment> segments,
                                      std::string& error);

struct CutContext {
  shell::Host& host;
  std::string id;
  std::filesystem::path folder;
  bool mic = false, system = false;
  CaptureBuffer& mic_buffer;
  CaptureBuffer& system_buffer;
};

// Takes both buffers and writes at most one piece; adds its seconds to `total`. A write failure
// emits "audio-error".
std::optional<AudioChunk> cut_chunk(const CutContext& cut, std::uint32_t index, float& total);

}  // namespace audio
