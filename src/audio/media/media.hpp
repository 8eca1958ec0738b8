#pragma once
// The audio module's own side: FFmpeg's decoding and the entry point of the loaded library.
#include <filesystem>

#include "audio/decoder.hpp"
#include "audio/module.hpp"

namespace audio::media {

// Opens `file` with FFmpeg's libraries over an allow-list of containers and codecs.
OpenedFile open_with_ffmpeg(const std::filesystem::path& file);

// The module's table (also linked straight into tests and benchmarks).
const AudioModule* module_table();

}  // namespace audio::media

extern "C" const audio::AudioModule* lettrick_audio_module();
