#pragma once
// Sample conversion, the mono mix and the averaging resampler to 16 kHz, shared by the live
// capture and the import; the buffers and level cells a capture stream fills.
#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

#include "shell/json.hpp"

namespace audio {

inline constexpr std::uint32_t kRate = 16000;

inline float to_float(float x) { return x; }
inline float to_float(std::int32_t x) { return static_cast<float>(x) * 0x1p-31f; }
inline float to_float(std::int16_t x) { return static_cast<float>(x) / 32767.0f; }
inline float to_float(std::uint16_t x) { return (static_cast<float>(x) - 32768.0f) * 0x1p-15f; }

// Averages mono values in groups whose size follows `step` (input frames per output sample).
// Below 16 kHz each output is followed by zeros. The state carries over between deliveries.
struct ResamplerState {
  double step = 1.0;
  double pos = 0.0;
  float sum = 0.0f;
  std::uint32_t count = 0;

  // nullopt for a rate of 0, which has no step.
  static std::optional<ResamplerState> for_rate(std::uint32_t rate) {
    if (rate == 0) return std::nullopt;
    return ResamplerState{static_cast<double>(rate) / kRate};
  }

  [[gnu::always_inline]] void push(float mono, std::vector<float>& out) {
    sum += mono;
    count += 1;
    pos += 1.0;
    if (pos >= step) {
      out.push_back(sum / static_cast<float>(std::max<std::uint32_t>(count, 1)));
      pos -= step;
      sum = 0.0f;
      count = 0;
      while (pos >= step) {
        out.push_back(0.0f);
        pos -= step;
      }
    }
  }
};

// Mixes interleaved frames of `channels` values to mono and resamples them into `out`; returns
// the peak |mono| (a NaN leaves it unchanged). `partial_frames`: a shorter last run counts as a
// frame (still divided by `channels`); otherwise it is ignored.
template <class T>
float mix_and_resample(ResamplerState& state, const T* samples, std::size_t count, std::uint32_t channels,
                       std::vector<float>& out, bool partial_frames = false) {
  if (channels == 0) channels = 1;
  float peak = 0.0f;
  float frame = 0.0f;
  std::uint32_t in_frame = 0;
  auto finish = [&] {
    float mono = frame / static_cast<float>(channels);
    if (std::fabs(mono) > peak) peak = std::fabs(mono);
    state.push(mono, out);
    frame = 0.0f;
    in_frame = 0;
  };
  for (std::size_t i = 0; i < count; ++i) {
    frame += to_float(samples[i]);
    if (++in_frame == channels) finish();
  }
  if (partial_frames && in_frame > 0) finish();
  return peak;
}

// The same for planar float samples (one array per channel), summed in channel order as the
// interleaved form would be. The state and the planes are held in locals for the loop (the
// output's growth cannot reach them there); one and two channels have loops of their own.
inline void mix_planes_and_resample(ResamplerState& state, const float* const* planes, std::size_t frames,
                                    std::uint32_t channels, std::vector<float>& out) {
  ResamplerState s = state;
  const float divisor = static_cast<float>(channels);
  if (channels == 1) {
    const float* a = planes[0];
    for (std::size_t i = 0; i < frames; ++i) s.push((0.0f + a[i]) / divisor, out);
  } else if (channels == 2) {
    const float* a = planes[0];
    const float* b = planes[1];
    for (std::size_t i = 0; i < frames; ++i) s.push((0.0f + a[i] + b[i]) / divisor, out);
  } else {
    for (std::size_t i = 0; i < frames; ++i) {
      float frame = 0.0f;
      for (std::uint32_t c = 0; c < channels; ++c) frame += planes[c][i];
      s.push(frame / divisor, out);
    }
  }
  state = s;
}

// The 16 kHz mono samples a stream delivered since the last take.
class CaptureBuffer {
 public:
  void append(const std::vector<float>& samples) {
    std::lock_guard g(mutex_);
    samples_.insert(samples_.end(), samples.begin(), samples.end());
  }
  std::vector<float> take() {
    std::lock_guard g(mutex_);
    std::vector<float> out;
    out.swap(samples_);
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<float> samples_;
};

// The peak of a stream's latest delivery.
class LevelCell {
 public:
  void store(float v) { bits_.store(std::bit_cast<std::uint32_t>(v), std::memory_order_relaxed); }
  float load() const { return std::bit_cast<float>(bits_.load(std::memory_order_relaxed)); }

 private:
  std::atomic<std::uint32_t> bits_{0};
};

// One stream's resampler, behind its own lock.
struct StreamResampler {
  std::mutex mutex;
  ResamplerState state;
  std::uint32_t channels = 1;
};

// One delivery of interleaved samples: mixed, resampled, appended to `buffer` in one step; the
// delivery's peak goes to `level` (0 with no complete frame).
template <class T>
void handle_input_samples(StreamResampler& resampler, const T* samples, std::size_t count, CaptureBuffer& buffer,
                          LevelCell& level) {
  std::lock_guard g(resampler.mutex);
  std::vector<float> out;
  out.reserve(static_cast<std::size_t>(count / std::max(1.0, resampler.state.step * resampler.channels)) + 2);
  level.store(mix_and_resample(resampler.state, samples, count, resampler.channels, out));
  buffer.append(out);
}

// A 32-bit float as a JSON number that prints in its shortest form ("0.0" for zero); null when
// it is not finite.
inline shell::Json json_float(float f) {
  if (!std::isfinite(f)) return nullptr;
  char text[32];
  auto [end, ec] = std::to_chars(text, text + sizeof text - 1, f);
  *end = '\0';
  return std::strtod(text, nullptr);
}

}  // namespace audio
