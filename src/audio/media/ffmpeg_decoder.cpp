// FFmpeg's side of the import: the file through our own AVIO context, an allow-list of containers
// and codecs, each decoded frame handed over as float samples.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "audio/media/media.hpp"
#include "platform/utf8.hpp"

namespace fs = std::filesystem;

namespace audio::media {

namespace {

constexpr int kReadBuffer = 64 * 1024;

// The containers the import reads itself (the library's reader names).
constexpr const char* kFormats = "wav,aiff,caf,mov,mp4,m4a,matroska,webm,ogg,aac,flac,mp3";

bool codec_allowed(AVCodecID id) {
  switch (id) {
    case AV_CODEC_ID_FLAC:
    case AV_CODEC_ID_MP1:
    case AV_CODEC_ID_MP2:
    case AV_CODEC_ID_MP3:
    case AV_CODEC_ID_AAC:
    case AV_CODEC_ID_ALAC:
    case AV_CODEC_ID_VORBIS: return true;
    default: break;
  }
  const AVCodecDescriptor* d = avcodec_descriptor_get(id);
  if (!d || d->type != AVMEDIA_TYPE_AUDIO) return false;
  std::string_view name = d->name;
  return name.starts_with("pcm_") || name.starts_with("adpcm_");
}

struct File {
  int fd = -1;
  ~File() {
    if (fd >= 0) ::close(fd);
  }
};

int read_packet(void* opaque, std::uint8_t* buf, int size) {
  int fd = static_cast<File*>(opaque)->fd;
  for (;;) {
    ssize_t n = ::read(fd, buf, static_cast<std::size_t>(size));
    if (n > 0) return static_cast<int>(n);
    if (n == 0) return AVERROR_EOF;
    if (errno != EINTR) return AVERROR(errno);
  }
}

std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
  int fd = static_cast<File*>(opaque)->fd;
  if (whence & AVSEEK_SIZE) {
    struct stat st;
    return ::fstat(fd, &st) == 0 ? st.st_size : AVERROR(errno);
  }
  off_t at = ::lseek(fd, offset, whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(errno) : at;
}

// Everything one pass owns, released in order.
struct Decoder {
  File file;
  int track = -1;
  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  SwrContext* swr = nullptr;
  // What `swr` was built for; a frame that differs rebuilds it.
  AVChannelLayout swr_layout{};
  int swr_rate = 0;
  int swr_format = AV_SAMPLE_FMT_NONE;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  ~Decoder() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    swr_free(&swr);
    av_channel_layout_uninit(&swr_layout);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    if (io) av_freep(&io->buffer);
    avio_context_free(&io);
  }
};

// The frame's samples as interleaved floats in `work`; false when they cannot be converted. The
// converter follows the frame: decoders may change the layout, rate or format between frames.
bool interleave(Decoder& d, const AVFrame* frame, std::uint32_t channels, std::vector<float>& work) {
  AVChannelLayout layout{};
  int r = frame->ch_layout.nb_channels > 0 ? av_channel_layout_copy(&layout, &frame->ch_layout)
                                           : (av_channel_layout_default(&layout, static_cast<int>(channels)), 0);
  if (r < 0) return false;
  if (!d.swr || frame->sample_rate != d.swr_rate || frame->format != d.swr_format ||
      av_channel_layout_compare(&layout, &d.swr_layout) != 0) {
    swr_free(&d.swr);
    av_channel_layout_uninit(&d.swr_layout);
    r = swr_alloc_set_opts2(&d.swr, &layout, AV_SAMPLE_FMT_FLT, frame->sample_rate, &layout,
                            static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
    if (r < 0 || swr_init(d.swr) < 0) {
      swr_free(&d.swr);
      av_channel_layout_uninit(&layout);
      return false;
    }
    d.swr_layout = layout;  // owned by the decoder from here
    d.swr_rate = frame->sample_rate;
    d.swr_format = frame->format;
  } else {
    av_channel_layout_uninit(&layout);
  }
  const int room = swr_get_out_samples(d.swr, frame->nb_samples);
  if (room < 0) return false;
  work.assign(static_cast<std::size_t>(room) * channels, 0.0f);
  auto* out = reinterpret_cast<std::uint8_t*>(work.data());
  int got = swr_convert(d.swr, &out, room, const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
  if (got < 0) return false;
  work.resize(static_cast<std::size_t>(got) * channels);
  return true;
}

// The next packet of the track into `d.packet`; false at the stream's end or a reading error.
// Malformed data is passed over, but a reader that stops advancing on it must not spin forever.
bool read_track_packet(Decoder& d) {
  for (int malformed_in_a_row = 0;;) {
    int r = av_read_frame(d.format, d.packet);
    if (r == AVERROR_INVALIDDATA && ++malformed_in_a_row < 100000) continue;
    if (r < 0) return false;
    if (d.packet->stream_index == d.track) return true;
    av_packet_unref(d.packet);
    malformed_in_a_row = 0;
  }
}

// The frame as a block; float planes and interleaved floats need no conversion. False when the
// frame cannot be converted.
bool fill_block(Decoder& d, const AVFrame* f, std::vector<float>& work, SoundBlock& b) {
  b = SoundBlock{};
  b.channels = static_cast<std::uint32_t>(std::max(1, f->ch_layout.nb_channels));
  b.rate = std::max(0, f->sample_rate);
  b.frames = static_cast<std::size_t>(std::max(0, f->nb_samples));
  if (b.rate == 0) {
    b.frames = 0;
    return true;
  }
  if (f->format == AV_SAMPLE_FMT_FLTP && b.channels <= AV_NUM_DATA_POINTERS) {
    b.planes = reinterpret_cast<const float* const*>(f->extended_data);
  } else if (f->format == AV_SAMPLE_FMT_FLT) {
    b.interleaved = reinterpret_cast<const float*>(f->extended_data[0]);
  } else {
    if (!interleave(d, f, b.channels, work)) return false;
    b.interleaved = work.data();
    b.frames = work.size() / b.channels;
  }
  return true;
}

// Packets read, decoded and drained in the import's order: malformed data is skipped, the end of
// the stream or a reading error flushes the decoder, a decoding error ends at once.
class FfmpegDecoder final : public FileDecoder {
 public:
  explicit FfmpegDecoder(std::unique_ptr<Decoder> decoder) : owned_(std::move(decoder)), d(*owned_) {}

  bool next(SoundBlock& block) override {
    if (held_) {
      av_frame_unref(d.frame);
      held_ = false;
    }
    for (;;) {
      switch (phase_) {
        case Phase::Done: return false;
        case Phase::Draining:
        case Phase::Flushing: {
          int got = avcodec_receive_frame(d.codec, d.frame);
          if (got == 0) {
            held_ = true;
            if (fill_block(d, d.frame, work_, block)) return true;
            phase_ = Phase::Done;
            return false;
          }
          if (got == AVERROR_INVALIDDATA) continue;
          if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) {
            phase_ = phase_ == Phase::Flushing ? Phase::Done : Phase::Reading;
            continue;
          }
          phase_ = Phase::Done;
          return false;
        }
        case Phase::Reading: {
          if (!read_track_packet(d)) {
            flush();
            continue;
          }
          int r = avcodec_send_packet(d.codec, d.packet);
          av_packet_unref(d.packet);
          if (r == AVERROR_INVALIDDATA) continue;
          if (r < 0 && r != AVERROR(EAGAIN)) {
            flush();
            continue;
          }
          phase_ = Phase::Draining;
          continue;
        }
      }
    }
  }

 private:
  std::unique_ptr<Decoder> owned_;
  Decoder& d;
  enum class Phase { Reading, Draining, Flushing, Done };
  Phase phase_ = Phase::Reading;
  bool held_ = false;
  std::vector<float> work_;

  void flush() { phase_ = avcodec_send_packet(d.codec, nullptr) >= 0 ? Phase::Flushing : Phase::Done; }
};

// An MP3 frame holds at most 1152 samples of each of at most two channels.
constexpr std::size_t kMostValuesPerPacket = 1152 * 2;

struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using Packet = std::unique_ptr<AVPacket, PacketFree>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;

// Room for a run's samples, mapped straight from the system: only the pages written count, and
// they go back when the run is freed (a heap block freed on another thread's arena may not).
class SampleRoom {
 public:
  SampleRoom() = default;
  SampleRoom(const SampleRoom&) = delete;
  SampleRoom& operator=(const SampleRoom&) = delete;
  ~SampleRoom() {
    if (data_) ::munmap(data_, capacity_ * sizeof(float));
  }
  // Room for `n` more values (mapped at the first call, for `bound` values); false when there is none.
  bool reserve(std::size_t n, std::size_t bound) {
    if (!data_ && bound > 0) {
      void* p = ::mmap(nullptr, bound * sizeof(float), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (p == MAP_FAILED) return false;
      data_ = static_cast<float*>(p);
      capacity_ = bound;
    }
    return capacity_ - size_ >= n;
  }
  void append(const float* from, std::size_t n) {
    std::memcpy(data_ + size_, from, n * sizeof(float));
    size_ += n;
  }
  const float* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  float* data_ = nullptr;
  std::size_t capacity_ = 0, size_ = 0;
};

// One decoded frame of a run: float planes copied into the run's samples (so that the decoder's
// buffers are reused at once), or, in another sample format, the frame itself.
struct Decoded {
  Frame frame;
  std::size_t at = 0;  // where its planes start in the run's samples, one after the other
  int frames = 0, channels = 0, rate = 0;
};

// A stretch of consecutive packets for one thread, and what it decoded of them.
struct Run {
  std::vector<Packet> warmup;  // the packets just before, decoded first and their output dropped
  std::vector<Packet> packets;
  bool last = false;  // the stream ends after these packets: the decoder is flushed
  std::vector<Decoded> frames;
  SampleRoom samples;
  bool ends = false;  // nothing is decoded after these frames
  bool done = false;
};

// A fresh decoder over `run`, with the one-thread pass's rules: a malformed packet or frame is
// skipped; any other error of a packet flushes the decoder and ends, of a frame ends at once.
void decode_run(const AVCodec* codec, const AVCodecParameters* params, Run& run) {
  AVCodecContext* c = avcodec_alloc_context3(codec);
  Frame f(av_frame_alloc());
  if (!c || !f || avcodec_parameters_to_context(c, params) < 0 || avcodec_open2(c, codec, nullptr) < 0) {
    avcodec_free_context(&c);
    run.ends = true;
    return;
  }
  // The frames the decoder holds; false at an error that ends decoding.
  auto drain = [&](bool keep) {
    for (;;) {
      int got = avcodec_receive_frame(c, f.get());
      if (got == 0) {
        if (!keep) {
          av_frame_unref(f.get());
          continue;
        }
        const AVFrame* g = f.get();
        Decoded out{nullptr, run.samples.size(), g->nb_samples, g->ch_layout.nb_channels, g->sample_rate};
        const std::size_t values = static_cast<std::size_t>(std::max(0, out.frames)) * std::max(0, out.channels);
        if (g->format == AV_SAMPLE_FMT_FLTP && out.channels >= 1 && out.channels <= AV_NUM_DATA_POINTERS &&
            out.rate > 0 && run.samples.reserve(values, run.packets.size() * kMostValuesPerPacket)) {
          for (int ch = 0; ch < out.channels; ++ch)
            run.samples.append(reinterpret_cast<const float*>(g->extended_data[ch]), static_cast<std::size_t>(out.frames));
          av_frame_unref(f.get());
        } else {
          out.frame.reset(av_frame_alloc());
          if (!out.frame) return false;
          av_frame_move_ref(out.frame.get(), f.get());
        }
        run.frames.push_back(std::move(out));
        continue;
      }
      if (got == AVERROR_INVALIDDATA) continue;
      return got == AVERROR(EAGAIN) || got == AVERROR_EOF;
    }
  };
  auto flush = [&] {
    if (avcodec_send_packet(c, nullptr) >= 0) drain(true);
    run.ends = true;
  };
  for (const Packet& p : run.warmup)
    if (avcodec_send_packet(c, p.get()) >= 0) drain(false);
  for (const Packet& p : run.packets) {
    int r = avcodec_send_packet(c, p.get());
    if (r == AVERROR_INVALIDDATA) continue;
    if (r < 0 && r != AVERROR(EAGAIN)) {
      flush();
      break;
    }
    if (!drain(true)) {
      run.ends = true;
      break;
    }
  }
  if (run.last && !run.ends) flush();
  avcodec_free_context(&c);
}

// MP3 decoded on a few threads. Packets are read here, in order, and handed out in runs; each
// thread decodes a run with a decoder of its own, and the frames are handed over in order and
// converted here as the one-thread pass converts them. An MP3 frame depends on the frames before
// it only through the bit reservoir (at most 511 bytes back) and the previous granules' overlap
// and synthesis history, so a decoder that first decodes a few packets before its run, and drops
// what they give, holds what a decoder from the start would hold there: the samples are the same.
// Beside the run being handed over, at most one run per thread waits, decoded or decoding, so
// memory stays flat.
class ParallelDecoder final : public FileDecoder {
 public:
  ParallelDecoder(std::unique_ptr<Decoder> decoder, unsigned threads, std::size_t run_packets)
      : d_(std::move(decoder)), run_packets_(std::max<std::size_t>(1, run_packets)), threads_wanted_(threads) {
    params_ = avcodec_parameters_alloc();
    if (params_ && avcodec_parameters_copy(params_, d_->format->streams[d_->track]->codecpar) < 0)
      avcodec_parameters_free(&params_);
    codec_ = d_->codec->codec;
    try {
      for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // the runs left without a thread are decoded by the caller
    }
  }
  ~ParallelDecoder() override {
    {
      std::lock_guard g(mutex_);
      quit_ = true;
      wake_.notify_all();
    }
    for (auto& t : workers_) t.join();
    avcodec_parameters_free(&params_);
  }

  bool next(SoundBlock& block) override {
    held_.reset();
    for (;;) {
      if (done_) return false;
      if (current_ && at_ < current_->frames.size()) {
        Decoded& f = current_->frames[at_++];
        if (!f.frame) {
          for (int ch = 0; ch < f.channels; ++ch)
            planes_[ch] = current_->samples.data() + f.at + static_cast<std::size_t>(ch) * f.frames;
          block = SoundBlock{};
          block.planes = planes_;
          block.frames = static_cast<std::size_t>(f.frames);
          block.channels = static_cast<std::uint32_t>(f.channels);
          block.rate = f.rate;
          return true;
        }
        held_ = std::move(f.frame);
        if (fill_block(*d_, held_.get(), work_, block)) return true;
        done_ = true;
        return false;
      }
      if (current_ && current_->ends) {
        done_ = true;
        return false;
      }
      current_.reset();
      top_up();
      if (waiting_.empty()) {
        done_ = true;
        return false;
      }
      current_ = std::move(waiting_.front());
      waiting_.pop_front();
      at_ = 0;
      finish(*current_);
      top_up();
    }
  }

 private:
  std::unique_ptr<Decoder> d_;
  AVCodecParameters* params_ = nullptr;
  const AVCodec* codec_ = nullptr;
  const std::size_t run_packets_;
  const unsigned threads_wanted_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_, decoded_;
  std::deque<std::shared_ptr<Run>> jobs_;  // not yet taken by a thread
  bool quit_ = false;

  std::deque<std::shared_ptr<Run>> waiting_;  // handed out, in order
  std::shared_ptr<Run> current_;
  std::size_t at_ = 0;
  Frame held_;
  const float* planes_[AV_NUM_DATA_POINTERS] = {};
  std::vector<float> work_;
  std::deque<Packet> tail_;  // the last packets read, the next run's warm-up
  std::size_t tail_bytes_ = 0;
  bool read_all_ = false;
  bool done_ = false;

  void work() {
    for (;;) {
      std::shared_ptr<Run> run;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return quit_ || !jobs_.empty(); });
        if (quit_) return;
        run = std::move(jobs_.front());
        jobs_.pop_front();
      }
      decode_run(codec_, params_, *run);
      std::lock_guard g(mutex_);
      run->done = true;
      decoded_.notify_all();
    }
  }

  // Waits for `run`, or decodes it here when no thread has taken it.
  void finish(Run& run) {
    std::unique_lock lock(mutex_);
    auto queued = std::find_if(jobs_.begin(), jobs_.end(), [&](const auto& r) { return r.get() == &run; });
    if (queued != jobs_.end() && workers_.empty()) {
      jobs_.erase(queued);
      lock.unlock();
      decode_run(codec_, params_, run);
      return;
    }
    decoded_.wait(lock, [&] { return run.done; });
  }

  // Reads and hands out runs until one per thread waits.
  void top_up() {
    while (!read_all_ && waiting_.size() < threads_wanted_) {
      auto run = read_run();
      waiting_.push_back(run);
      if (!params_ || !codec_) {  // no decoder can be made: decoding ends here
        run->ends = run->done = true;
        continue;
      }
      std::lock_guard g(mutex_);
      jobs_.push_back(run);
      wake_.notify_one();
    }
  }

  // The next run_packets_ packets of the track, after the warm-up the decoder needs before them:
  // at least 8 packets and 2 KiB (the reservoir reaches back 511 bytes, the overlap a frame).
  std::shared_ptr<Run> read_run() {
    auto run = std::make_shared<Run>();
    for (const Packet& p : tail_) {
      Packet copy(av_packet_clone(p.get()));
      if (!copy) continue;
      av_packet_free_side_data(copy.get());  // no start skip or end trim: their output is dropped
      run->warmup.push_back(std::move(copy));
    }
    while (run->packets.size() < run_packets_) {
      Packet p(av_packet_alloc());
      if (!p || !read_track_packet(*d_)) {
        run->last = true;
        read_all_ = true;
        break;
      }
      av_packet_move_ref(p.get(), d_->packet);
      if (Packet keep{av_packet_clone(p.get())}) {
        tail_bytes_ += static_cast<std::size_t>(keep->size);
        tail_.push_back(std::move(keep));
        while (tail_.size() > 8 && tail_bytes_ - static_cast<std::size_t>(tail_.front()->size) >= 2048) {
          tail_bytes_ -= static_cast<std::size_t>(tail_.front()->size);
          tail_.pop_front();
        }
      }
      run->packets.push_back(std::move(p));
    }
    return run;
  }
};

}  // namespace

OpenedFile open_with_ffmpeg(const fs::path& file) { return open_with_ffmpeg(file, DecodeOptions{}); }

OpenedFile open_with_ffmpeg(const fs::path& file, const DecodeOptions& how) {
  using Kind = OpenedFile::Kind;
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });  // failures come back as values
  auto decoder = std::make_unique<Decoder>();
  Decoder& d = *decoder;
  d.file.fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (d.file.fd < 0) return {Kind::CannotOpen};
  if (!d.packet || !d.frame) return {Kind::OutOfMemory};

  auto* buffer = static_cast<unsigned char*>(av_malloc(kReadBuffer));
  d.io = buffer ? avio_alloc_context(buffer, kReadBuffer, 0, &d.file, read_packet, nullptr, seek) : nullptr;
  if (!d.io) {
    av_free(buffer);
    return {Kind::OutOfMemory};
  }
  d.format = avformat_alloc_context();
  if (!d.format) return {Kind::OutOfMemory};
  d.format->pb = d.io;
  d.format->flags |= AVFMT_FLAG_CUSTOM_IO;

  // The extension, when it is text, is the probe's hint; the name is never opened.
  std::string hint;
  std::string ext = file.extension().native();
  if (ext.size() > 1 && platform::utf8::lossy(ext) == ext) hint = "input" + ext;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "format_whitelist", kFormats, 0);
  int r = avformat_open_input(&d.format, hint.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (r < 0) return {Kind::Unreadable};  // the context is freed on failure
  if (avformat_find_stream_info(d.format, nullptr) < 0) return {Kind::Unreadable};

  int track = av_find_best_stream(d.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (track < 0) return {Kind::Unreadable};
  const AVCodecParameters* params = d.format->streams[track]->codecpar;
  if (!params || params->codec_type != AVMEDIA_TYPE_AUDIO || !codec_allowed(params->codec_id))
    return {Kind::Unreadable};
  const AVCodec* codec = avcodec_find_decoder(params->codec_id);
  if (!codec) return {Kind::Unreadable};
  d.codec = avcodec_alloc_context3(codec);
  if (!d.codec || avcodec_parameters_to_context(d.codec, params) < 0 || avcodec_open2(d.codec, codec, nullptr) < 0)
    return {Kind::Unreadable};
  for (unsigned i = 0; i < d.format->nb_streams; ++i)
    if (static_cast<int>(i) != track) d.format->streams[i]->discard = AVDISCARD_ALL;
  d.track = track;

  // Only MP3 files are known to decode the same from a warmed-up decoder; a short file gains nothing.
  unsigned threads = how.threads ? how.threads : std::min(4u, std::thread::hardware_concurrency() / 2);
  const double seconds = d.format->duration == AV_NOPTS_VALUE ? how.parallel_from_seconds
                                                               : static_cast<double>(d.format->duration) / AV_TIME_BASE;
  if (params->codec_id == AV_CODEC_ID_MP3 && std::string_view(d.format->iformat->name) == "mp3" && threads >= 2 &&
      seconds >= how.parallel_from_seconds)
    return {Kind::Opened, std::make_unique<ParallelDecoder>(std::move(decoder), threads, how.run_packets)};
  return {Kind::Opened, std::make_unique<FfmpegDecoder>(std::move(decoder))};
}

}  // namespace audio::media
