#pragma once
// A capture fake for unit tests: each source answers as set up; an open stream's handlers are
// kept so a test can deliver buffers (on its own thread) as the capture thread would.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/audio_capture.hpp"

namespace fake {

class FakeAudioCapture final : public platform::AudioCapture {
 public:
  struct Source {
    bool present = true;
    std::string error;  // the open fails with it when set
    platform::CaptureFormat format{48000, 2, platform::CaptureFormat::Sample::F32, "F32"};
  };
  std::map<platform::CaptureSource, Source> sources{{platform::CaptureSource::Microphone, {}},
                                                    {platform::CaptureSource::SystemOutput, {}}};
  std::vector<platform::CaptureSource> opened;

  platform::CaptureOpen open(platform::CaptureSource source, platform::CaptureHandlers handlers) override {
    std::lock_guard g(mutex_);
    opened.push_back(source);
    platform::CaptureOpen r;
    const Source& s = sources[source];
    if (!s.present) {
      r.no_device = true;
      return r;
    }
    if (!s.error.empty()) {
      r.error = s.error;
      return r;
    }
    if (handlers.on_format) r.error = handlers.on_format(s.format);
    if (!r.error.empty()) return r;
    auto live = std::make_shared<Live>();
    live->handlers = std::move(handlers);
    live_[source] = live;
    r.stream = std::make_unique<Stream>(live);
    return r;
  }

  // Hands a buffer to the source's running stream; false when it has none.
  bool deliver(platform::CaptureSource source, const void* data, std::size_t bytes) {
    std::shared_ptr<Live> live;
    {
      std::lock_guard g(mutex_);
      live = live_[source];
    }
    if (!live) return false;
    std::lock_guard g(live->mutex);
    if (!live->running) return false;
    live->handlers.on_data(data, bytes);
    return true;
  }
  bool running(platform::CaptureSource source) {
    std::lock_guard g(mutex_);
    auto live = live_[source];
    if (!live) return false;
    std::lock_guard g2(live->mutex);
    return live->running;
  }

 private:
  struct Live {
    std::mutex mutex;
    bool running = true;
    platform::CaptureHandlers handlers;
  };
  struct Stream final : platform::CaptureStream {
    std::shared_ptr<Live> live;
    explicit Stream(std::shared_ptr<Live> l) : live(std::move(l)) {}
    ~Stream() override {
      std::lock_guard g(live->mutex);
      live->running = false;
    }
  };
  std::mutex mutex_;
  std::map<platform::CaptureSource, std::shared_ptr<Live>> live_;
};

}  // namespace fake
