/*
 * Records the default microphone or the system output through PulseAudio's threaded main loop.
 * PulseCapture::open() drives a Connection in a fixed order: connect, find the device, let the
 * caller judge the format, then record. The calling thread sleeps on the loop until callbacks on
 * the loop's own thread signal a change, and the loop lock guards the state both share. Once
 * recording, samples and a later failure reach the caller's handlers on the loop thread. The
 * returned stream owns the Connection, so destroying it ends the recording.
 */
#include "platform/pulse/capture.hpp"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <vector>

namespace platform::pulse {
namespace {

// One connection with its own loop thread; every stream gets one.
class Connection {
 public:
  Connection() : loop_(pa_threaded_mainloop_new()) {}
  ~Connection() { close(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // "" or the library's text.
  std::string connect() {
    if (!loop_) return "Could not create the audio main loop";
    if (pa_threaded_mainloop_start(loop_) < 0) return "Could not start the audio main loop";
    // Tells close() that a loop thread exists and must be stopped before the loop is freed.
    started_ = true;
    Lock lock(loop_);
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Lettrick");
    if (!context_) return "Could not create the audio connection";
    // Must be in place before connecting, since its signal is what ends the wait below.
    pa_context_set_state_callback(context_, &Connection::wake, loop_);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return error_text();
    // The lock is held between reading the state and waiting, and the wait releases it while
    // asleep, so no change slips by unseen. A signal only means "look again", hence the loop.
    for (;;) {
      pa_context_state_t s = pa_context_get_state(context_);
      if (s == PA_CONTEXT_READY) return "";
      if (!PA_CONTEXT_IS_GOOD(s)) return error_text();
      pa_threaded_mainloop_wait(loop_);
    }
  }

  struct Device {
    std::string name;
    std::uint32_t rate = 0;
    std::uint32_t channels = 0;
  };

  // The default device of `source`; nullopt with `error` empty when there is none.
  std::optional<Device> default_device(CaptureSource source, std::string& error) {
    Lock lock(loop_);
    // Lives on this stack frame while callbacks write into it, so each operation has to be
    // finished before the function returns.
    Query q{loop_};
    if (!wait(pa_context_get_server_info(context_, &Query::server, &q))) return fail(error);
    if (source == CaptureSource::Microphone) {
      if (q.default_source.empty()) return std::nullopt;
      if (!wait(pa_context_get_source_info_by_name(context_, q.default_source.c_str(), &Query::source, &q)))
        return fail(error);
      // A default source that is a sink's monitor would record the system output instead of a
      // microphone, so it counts as no device.
      if (!q.found || q.is_monitor) return std::nullopt;
    } else {
      if (q.default_sink.empty()) return std::nullopt;
      if (!wait(pa_context_get_sink_info_by_name(context_, q.default_sink.c_str(), &Query::sink, &q)))
        return fail(error);
      if (!q.found || q.device.name.empty()) return std::nullopt;
    }
    return q.device;
  }

  // "" once the stream delivers, else the library's text.
  std::string record(const Device& device, const CaptureHandlers& handlers) {
    Lock lock(loop_);
    // Copied before the stream exists, because the read callback may run as soon as a wait
    // releases the lock, even before record() returns.
    handlers_ = handlers;
    pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, device.rate, static_cast<std::uint8_t>(device.channels)};
    stream_ = pa_stream_new(context_, "Lettrick recording", &spec, nullptr);
    if (!stream_) return error_text();
    pa_stream_set_state_callback(stream_, &Connection::wake_stream, this);
    pa_stream_set_read_callback(stream_, &Connection::readable, this);
    pa_buffer_attr attr;
    // All bits set means "server default" for each buffer field; only fragsize is then chosen. For
    // 48000 Hz stereo floats, 50 ms is 48000 * 0.05 * 2 * 4 = 19200 bytes.
    std::memset(&attr, 0xff, sizeof attr);
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(50000, &spec));  // about 50 ms per delivery
    // A device that goes away ends the stream rather than moving it to another source.
    if (pa_stream_connect_record(stream_, device.name.c_str(), &attr,
                                 static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE)) < 0)
      return error_text();
    for (;;) {
      pa_stream_state_t s = pa_stream_get_state(stream_);
      if (s == PA_STREAM_READY) break;
      if (!PA_STREAM_IS_GOOD(s)) return error_text();
      pa_threaded_mainloop_wait(loop_);
    }
    // From here a failure goes to on_error; before this point it is the return value. The lock is
    // still held, so none can fall between the two.
    running_ = true;
    // Replaces the callback that only wakes waiters, so a lost server connection is reported as
    // well.
    pa_context_set_state_callback(context_, &Connection::context_changed, this);
    return "";
  }

  // Takes everything down in dependency order: stream, context, loop. A second call finds loop_
  // null and does nothing. It must not run on the loop thread, so a handler may not destroy its
  // own stream.
  void close() {
    if (!loop_) return;
    if (started_) {
      pa_threaded_mainloop_lock(loop_);
      // Cleared, and the callbacks removed, before disconnecting, so that a deliberate close is
      // not reported as a failure.
      running_ = false;
      if (stream_) {
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
      }
      if (context_) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
      }
      // Stopping joins the loop thread, which needs the lock to finish; holding it here would
      // deadlock.
      pa_threaded_mainloop_unlock(loop_);
      pa_threaded_mainloop_stop(loop_);
    } else if (context_) {
      pa_context_unref(context_);
    }
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
  }

 private:
  struct Lock {
    pa_threaded_mainloop* loop;
    explicit Lock(pa_threaded_mainloop* l) : loop(l) { pa_threaded_mainloop_lock(loop); }
    ~Lock() { pa_threaded_mainloop_unlock(loop); }
  };

  // Collects the answers of one device lookup. The callbacks run on the loop thread, copy the
  // strings because the library's memory is valid only during the call, and signal the waiting
  // thread.
  struct Query {
    pa_threaded_mainloop* loop;
    std::string default_source, default_sink;
    Device device;
    bool found = false, is_monitor = false;

    static void server(pa_context*, const pa_server_info* info, void* data) {
      auto* q = static_cast<Query*>(data);
      if (info) {
        q->default_source = info->default_source_name ? info->default_source_name : "";
        q->default_sink = info->default_sink_name ? info->default_sink_name : "";
      }
      pa_threaded_mainloop_signal(q->loop, 0);
    }
    static void source(pa_context*, const pa_source_info* info, int eol, void* data) {
      auto* q = static_cast<Query*>(data);
      // The library calls once per entry with eol 0, then once more with eol non-zero at the end
      // of the list or on an error. An unknown name thus leaves `found` false.
      if (eol == 0 && info && !q->found) {
        q->found = true;
        q->is_monitor = info->monitor_of_sink != PA_INVALID_INDEX;
        q->device = {info->name ? info->name : "", info->sample_spec.rate, info->sample_spec.channels};
      }
      if (eol) pa_threaded_mainloop_signal(q->loop, 0);
    }
    static void sink(pa_context*, const pa_sink_info* info, int eol, void* data) {
      auto* q = static_cast<Query*>(data);
      if (eol == 0 && info && !q->found) {
        q->found = true;
        // Output is recorded from the sink's monitor source, so that name is kept together with
        // the sink's own rate and channel count. A sink without a monitor leaves the name empty,
        // which default_device() treats as no device.
        q->device = {info->monitor_source_name ? info->monitor_source_name : "", info->sample_spec.rate,
                     info->sample_spec.channels};
      }
      if (eol) pa_threaded_mainloop_signal(q->loop, 0);
    }
  };

  // Waits (with the loop locked) until the operation is done; false when it could not run.
  bool wait(pa_operation* op) {
    // No operation means the request was never issued.
    if (!op) return false;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop_);
    pa_operation_unref(op);
    // An operation also stops running when the connection dies, so the context's state tells an
    // answer from a cancellation. A device that was not found still gives true here.
    return PA_CONTEXT_IS_GOOD(pa_context_get_state(context_));
  }
  std::nullopt_t fail(std::string& error) {
    error = error_text();
    return std::nullopt;
  }
  std::string error_text() const {
    // Without a context there is no error code to ask for, so a generic internal error stands in.
    return pa_strerror(context_ ? pa_context_errno(context_) : PA_ERR_INTERNAL);
  }

  static void wake(pa_context*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); }
  static void wake_stream(pa_stream* s, void* data) {
    auto* self = static_cast<Connection*>(data);
    if (self->running_ && !PA_STREAM_IS_GOOD(pa_stream_get_state(s))) self->report_failure();
    pa_threaded_mainloop_signal(self->loop_, 0);
  }
  static void context_changed(pa_context* c, void* data) {
    auto* self = static_cast<Connection*>(data);
    if (self->running_ && !PA_CONTEXT_IS_GOOD(pa_context_get_state(c))) self->report_failure();
    pa_threaded_mainloop_signal(self->loop_, 0);
  }
  void report_failure() {
    // One broken connection can fail both the stream and the context; the exchange lets only the
    // first reach the handler.
    if (failed_.exchange(true)) return;
    if (handlers_.on_error) handlers_.on_error(error_text());
  }
  static void readable(pa_stream* s, std::size_t, void* data) {
    auto* self = static_cast<Connection*>(data);
    const void* bytes = nullptr;
    std::size_t n = 0;
    while (pa_stream_readable_size(s) > 0) {
      // Zero bytes means an empty buffer, which must not be dropped. A hole differs: a null
      // pointer with a non-zero size, and it does need the drop below.
      if (pa_stream_peek(s, &bytes, &n) < 0 || n == 0) return;
      if (self->handlers_.on_data) {
        if (bytes) {
          self->handlers_.on_data(bytes, n);
        } else {  // a hole in the stream is silence, so later samples keep their time
          static const std::vector<char> zeros(64 * 1024, 0);
          // A hole of 100000 bytes goes out as 65536 and then 34464 bytes of zeros.
          for (std::size_t left = n; left > 0;) {
            std::size_t part = std::min(left, zeros.size());
            self->handlers_.on_data(zeros.data(), part);
            left -= part;
          }
        }
      }
      pa_stream_drop(s);
    }
  }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  bool started_ = false;
  bool running_ = false;
  std::atomic<bool> failed_{false};
  CaptureHandlers handlers_;
};

class PulseStream final : public CaptureStream {
 public:
  explicit PulseStream(std::unique_ptr<Connection> c) : connection_(std::move(c)) {}

 private:
  std::unique_ptr<Connection> connection_;
};

class PulseCapture final : public AudioCapture {
 public:
  CaptureOpen open(CaptureSource source, CaptureHandlers handlers) override {
    CaptureOpen result;
    auto connection = std::make_unique<Connection>();
    if (std::string e = connection->connect(); !e.empty()) {
      result.error = e;
      return result;
    }
    std::string error;
    auto device = connection->default_device(source, error);
    if (!device) {
      // An empty error means the server answered but has no usable device, which the caller can
      // tell apart from a failed query.
      if (error.empty()) result.no_device = true;
      else result.error = error;
      return result;
    }
    CaptureFormat format{device->rate, device->channels, CaptureFormat::Sample::F32, "F32"};
    // Runs on the calling thread before any stream exists; a non-empty text from the handler
    // refuses the format, and the connection closes on return.
    if (handlers.on_format) {
      if (std::string e = handlers.on_format(format); !e.empty()) {
        result.error = e;
        return result;
      }
    }
    if (device->rate == 0 || device->channels == 0) {
      result.error = "The device reports no sample rate or no channels";
      return result;
    }
    if (std::string e = connection->record(*device, handlers); !e.empty()) {
      result.error = e;
      return result;
    }
    // Moving the pointer leaves the Connection at the same address, which the callbacks already
    // hold as their user data.
    result.stream = std::make_unique<PulseStream>(std::move(connection));
    return result;
  }
};

}  // namespace

std::unique_ptr<AudioCapture> make_capture() { return std::make_unique<PulseCapture>(); }

}  // namespace platform::pulse
