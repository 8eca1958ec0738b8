#pragma once
// Capturing sound: the default microphone, or what the default output device plays.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

enum class CaptureSource { Microphone, SystemOutput };

// How a stream delivers its samples: interleaved frames of `channels` values.
struct CaptureFormat {
  enum class Sample { F32, I32, I16, U16, Other };
  std::uint32_t rate = 0;
  std::uint32_t channels = 0;
  Sample sample = Sample::F32;
  std::string sample_name;  // the format's name, for the refusal of an Other format
};

struct CaptureHandlers {
  // Before the stream starts, with the device's format: "" to go on, else the error that ends
  // the open.
  std::function<std::string(const CaptureFormat&)> on_format;
  // Each delivered buffer, on the stream's own capture thread.
  std::function<void(const void* data, std::size_t bytes)> on_data;
  // A running stream failed, with the library's text; the stream delivers nothing more.
  std::function<void(const std::string& error)> on_error;
};

// A running stream; destroying it stops the capture (no handler runs afterwards).
class CaptureStream {
 public:
  virtual ~CaptureStream() = default;
};

struct CaptureOpen {
  std::unique_ptr<CaptureStream> stream;  // set when capturing
  bool no_device = false;                 // the system has no such device (a monitor is no microphone)
  std::string error;                      // otherwise: the library's text
};

class AudioCapture {
 public:
  virtual ~AudioCapture() = default;
  // Opens and starts a stream on the source's default device, in the device's own rate and
  // channel count.
  virtual CaptureOpen open(CaptureSource source, CaptureHandlers handlers) = 0;
};

}  // namespace platform
