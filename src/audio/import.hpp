#pragma once
// Importing an audio file as a recording: decoded with FFmpeg's libraries (an allow-list of
// containers and codecs), anything else converted by the ffmpeg program first; cut into pieces
// of an exact number of 16 kHz samples.
#include <cstdint>
#include <filesystem>
#include <string>

#include "audio/decoder.hpp"
#include "audio/recorder.hpp"

namespace audio {

// Checks the file, makes the recording's folder and starts the import's thread; replies the
// identifier (before any of the import's events reach the pages).
shell::Reply import_audio(const Env& env, const std::string& path, std::uint32_t chunk_seconds);

struct DecodeOutcome {
  enum class Kind { Success, Unreadable, NoSound, Error };
  Kind kind = Kind::Unreadable;
  std::uint32_t chunks = 0;
  float seconds = 0.0f;
  std::string error;
};

// One decoding pass of `file` into pieces of `piece_samples` in `folder`, numbered from 0; each
// written piece is announced with "audio-chunk".
DecodeOutcome decode_audio_file(shell::Host& host, const std::filesystem::path& file,
                                const std::filesystem::path& folder, const std::string& id,
                                std::size_t piece_samples);
// The same pass over a file opened already.
DecodeOutcome cut_into_pieces(shell::Host& host, OpenedFile opened, const std::filesystem::path& folder,
                              const std::string& id, std::size_t piece_samples);

struct ImportJob {
  Env env;
  std::string id;
  std::filesystem::path folder;
  std::filesystem::path input;
  std::size_t piece_samples = 0;
};

// The import's thread: decodes, else converts and decodes the conversion, then sends
// "audio-done" or "audio-error".
void import_worker(ImportJob job);

// Whether an import of this process is still writing the recording `id`.
bool import_running(const std::string& id);

inline constexpr const char* kUnreadable =
    "This file type could not be read. Install ffmpeg to open every format, or use MP3, M4A, WAV, FLAC or OGG.";

}  // namespace audio
