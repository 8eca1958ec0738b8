#pragma once
// Decoded sound of a file, block by block, as the audio module hands it to the import.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace audio {

// One block of float samples in -1..1: planar (one array per channel) or interleaved.
struct SoundBlock {
  const float* const* planes = nullptr;
  const float* interleaved = nullptr;  // frames x channels values
  std::size_t frames = 0;
  std::uint32_t channels = 1;
  int rate = 0;  // 0: the decoder gave no rate; such a block is no sound
};

class FileDecoder {
 public:
  virtual ~FileDecoder() = default;
  // The next block, valid until the next call; false once decoding has ended (the end of the
  // stream, or an error that stops it there: what came before counts).
  virtual bool next(SoundBlock& block) = 0;
};

struct OpenedFile {
  enum class Kind { Opened, CannotOpen, Unreadable, OutOfMemory };
  Kind kind = Kind::Unreadable;
  std::unique_ptr<FileDecoder> decoder;  // set when Opened
};

}  // namespace audio
