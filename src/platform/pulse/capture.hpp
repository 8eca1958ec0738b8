#pragma once
#include <memory>

#include "platform/audio_capture.hpp"

namespace platform::pulse {

// Capture over PulseAudio: one threaded main loop and connection per stream, no autospawn of a
// daemon. The microphone is the default source (a monitor source is refused), the system
// output the default sink's monitor; samples arrive as 32-bit floats at the device's own rate
// and channel count.
std::unique_ptr<AudioCapture> make_capture();

}  // namespace platform::pulse
