// FFmpeg's side of the import: the file through our own AVIO context, an allow-list of containers
// and codecs, each decoded frame handed over as float samples.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <string_view>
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

// Packets read, decoded and drained in the import's order: malformed data is skipped, the end of
// the stream or a reading error flushes the decoder, a decoding error ends at once.
class FfmpegDecoder final : public FileDecoder {
 public:
  Decoder d;
  int track = -1;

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
            if (fill(block)) return true;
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
          int r = av_read_frame(d.format, d.packet);
          // a reader that stops advancing on damaged data must not spin forever
          if (r == AVERROR_INVALIDDATA && ++malformed_in_a_row_ < 100000) continue;
          if (r < 0) {
            flush();
            continue;
          }
          malformed_in_a_row_ = 0;
          if (d.packet->stream_index != track) {
            av_packet_unref(d.packet);
            continue;
          }
          r = avcodec_send_packet(d.codec, d.packet);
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
  enum class Phase { Reading, Draining, Flushing, Done };
  Phase phase_ = Phase::Reading;
  bool held_ = false;
  int malformed_in_a_row_ = 0;
  std::vector<float> work_;

  void flush() { phase_ = avcodec_send_packet(d.codec, nullptr) >= 0 ? Phase::Flushing : Phase::Done; }

  // The held frame as a block; float planes and interleaved floats need no conversion.
  bool fill(SoundBlock& b) {
    const AVFrame* f = d.frame;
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
      if (!interleave(d, f, b.channels, work_)) return false;
      b.interleaved = work_.data();
      b.frames = work_.size() / b.channels;
    }
    return true;
  }
};

}  // namespace

OpenedFile open_with_ffmpeg(const fs::path& file) {
  using Kind = OpenedFile::Kind;
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });  // failures come back as values
  auto decoder = std::make_unique<FfmpegDecoder>();
  Decoder& d = decoder->d;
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
  decoder->track = track;
  return {Kind::Opened, std::move(decoder)};
}

}  // namespace audio::media
