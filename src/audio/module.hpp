#pragma once
// The audio module: capture (PulseAudio) and decoding (FFmpeg) live in a library of their own,
// loaded on the first recording or import, so a start that records nothing maps neither.
#include <filesystem>
#include <memory>
#include <string>
#include <variant>

#include "audio/decoder.hpp"
#include "platform/audio_capture.hpp"

namespace audio {

inline constexpr int kModuleVersion = 1;
inline constexpr const char* kModuleFile = "liblettrick-audio.so";
inline constexpr const char* kModuleEntry = "lettrick_audio_module";

// What the module offers; its entry point returns a table of these.
struct AudioModule {
  int version = kModuleVersion;
  std::unique_ptr<platform::AudioCapture> (*make_capture)() = nullptr;
  OpenedFile (*open_file)(const std::filesystem::path& file) = nullptr;
};

// The module, loaded at the first call from beside the executable, else from PREFIX/lib/lettrick
// of an installed program in PREFIX/bin; or the sentence saying why it could not be.
std::variant<const AudioModule*, std::string> audio_module();

// Programs that link the module's code in (tests, benchmarks) hand it over here instead.
void use_linked_module(const AudioModule* module);

// A capture that loads the module at its first open; a missing module is that open's error.
std::unique_ptr<platform::AudioCapture> lazy_capture();

}  // namespace audio
