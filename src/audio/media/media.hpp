#pragma once
// The audio module's own side: FFmpeg's decoding and the entry point of the loaded library.
#include <cstddef>
#include <filesystem>

#include "audio/decoder.hpp"
#include "audio/module.hpp"

namespace audio::media {

// How a file is decoded: an MP3 file of at least `parallel_from_seconds` (or of unknown length) in
// runs of `run_packets` packets on `threads` threads (0: up to 4, half the cores at most; 1: on
// the caller's thread alone), with the same samples as one thread gives.
struct DecodeOptions {
  unsigned threads = 0;
  std::size_t run_packets = 256;  // about 6.7 s at 44.1 kHz
  double parallel_from_seconds = 60.0;
};

// Opens `file` with FFmpeg's libraries over an allow-list of containers and codecs.
OpenedFile open_with_ffmpeg(const std::filesystem::path& file);
OpenedFile open_with_ffmpeg(const std::filesystem::path& file, const DecodeOptions& how);

// The module's table (also linked straight into tests and benchmarks).
const AudioModule* module_table();

}  // namespace audio::media

extern "C" const audio::AudioModule* lettrick_audio_module();
