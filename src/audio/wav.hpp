#pragma once
// The pieces' WAV files: mono, 16 kHz, 16-bit PCM.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace audio {

// Clamped to -1..1, times 32767, truncated toward zero; NaN gives 0.
std::int16_t encode_sample(float x);

// "chunk-0000.wav": the index zero-filled to at least four digits.
std::string piece_name(std::uint32_t index);

// Creates or replaces `path` with the samples. "" on success, else the system's error text
// (a full disk is an error; what was written by then stays).
std::string write_wav(const std::filesystem::path& path, std::span<const float> samples);

}  // namespace audio
