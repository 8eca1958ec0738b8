/*
 * Offers the capture maker and the file opener in one static table, to linked callers and through
 * an exported C symbol.
 */
#include "audio/media/media.hpp"
#include "platform/pulse/capture.hpp"

namespace audio::media {

const AudioModule* module_table() {
  static const AudioModule table{kModuleVersion, &platform::pulse::make_capture, &open_with_ffmpeg};
  return &table;
}

}  // namespace audio::media

extern "C" __attribute__((visibility("default"))) const audio::AudioModule* lettrick_audio_module() {
  return audio::media::module_table();
}
