#include "audio/import.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>
#include <thread>
#include <variant>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "audio/pieces.hpp"
#include "audio/recordings.hpp"
#include "platform/utf8.hpp"

namespace fs = std::filesystem;

namespace audio {

namespace {

constexpr int kReadBuffer = 64 * 1024;
// No recorder means a rate below this; at 1 Hz one packet would expand into hours of output.
constexpr int kLowestRate = 1000;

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

// Pieces of exactly `piece_samples` from the 16 kHz output, the last one shorter.
struct PieceCutter {
  shell::Host& host;
  const fs::path& folder;
  const std::string& id;
  std::size_t piece_samples;
  std::vector<float> buffer;
  std::uint32_t index = 0;
  float seconds = 0.0f;

  // "" or the writer's error text.
  std::string flush(std::span<const float> samples) {
    std::string error;
    auto chunk = write_piece(id, folder, index, samples, {}, error);
    if (!error.empty()) return error;
    if (!chunk) return "";
    seconds += chunk->seconds;
    host.emit("audio-chunk", chunk_payload(*chunk));
    ++index;
    return "";
  }
  // Writes every whole piece the buffer holds; one packet can hold several at a low rate.
  std::string cut_full() {
    std::size_t taken = 0;
    std::string error;
    while (error.empty() && buffer.size() - taken >= piece_samples) {
      error = flush(std::span<const float>(buffer.data() + taken, piece_samples));
      if (error.empty()) taken += piece_samples;
    }
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(taken));
    return error;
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

}  // namespace

DecodeOutcome decode_audio_file(shell::Host& host, const fs::path& file, const fs::path& folder,
                                const std::string& id, std::size_t piece_samples) {
  using Kind = DecodeOutcome::Kind;
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });  // failures come back as values
  Decoder d;
  d.file.fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (d.file.fd < 0) return {Kind::Error, 0, 0.0f, "That file could not be opened."};
  if (!d.packet || !d.frame) return {Kind::Error, 0, 0.0f, "Out of memory"};

  auto* buffer = static_cast<unsigned char*>(av_malloc(kReadBuffer));
  d.io = buffer ? avio_alloc_context(buffer, kReadBuffer, 0, &d.file, read_packet, nullptr, seek) : nullptr;
  if (!d.io) {
    av_free(buffer);
    return {Kind::Error, 0, 0.0f, "Out of memory"};
  }
  d.format = avformat_alloc_context();
  if (!d.format) return {Kind::Error, 0, 0.0f, "Out of memory"};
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

  PieceCutter cutter{host, folder, id, piece_samples, {}};
  cutter.buffer.reserve(piece_samples + 16000);
  std::optional<ResamplerState> resampler;
  int resampler_rate = 0;
  bool refused = false;
  std::vector<float> work;
  bool decoded = false;
  std::string error;

  // Takes every frame the decoder has ready; false when decoding must end.
  auto drain = [&]() -> bool {
    for (;;) {
      int got = avcodec_receive_frame(d.codec, d.frame);
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
      if (got == AVERROR_INVALIDDATA) continue;
      if (got < 0) return false;
      const int rate = d.frame->sample_rate;
      if (rate <= 0) {  // a rate of 0 has no step: such frames are not sound
        av_frame_unref(d.frame);
        continue;
      }
      if (rate < kLowestRate) {  // each sample would become thousands: refused, not converted
        av_frame_unref(d.frame);
        refused = true;
        return false;
      }
      if (!resampler || rate != resampler_rate) {
        // A rate changing mid-stream changes the step; what the averaging holds carries over.
        auto state = ResamplerState::for_rate(static_cast<std::uint32_t>(rate));
        if (resampler) state->pos = resampler->pos, state->sum = resampler->sum, state->count = resampler->count;
        resampler = state;
        resampler_rate = rate;
      }
      decoded = true;
      std::uint32_t channels = static_cast<std::uint32_t>(std::max(1, d.frame->ch_layout.nb_channels));
      const auto frames = static_cast<std::size_t>(std::max(0, d.frame->nb_samples));
      if (d.frame->format == AV_SAMPLE_FMT_FLTP && channels <= AV_NUM_DATA_POINTERS) {
        // Float planes need no conversion: mixed straight from the decoder's buffers.
        mix_planes_and_resample(*resampler, reinterpret_cast<const float* const*>(d.frame->extended_data), frames,
                                channels, cutter.buffer);
      } else if (d.frame->format == AV_SAMPLE_FMT_FLT) {
        mix_and_resample(*resampler, reinterpret_cast<const float*>(d.frame->extended_data[0]), frames * channels,
                         channels, cutter.buffer, true);
      } else {
        bool ok = interleave(d, d.frame, channels, work);
        if (!ok) {
          av_frame_unref(d.frame);
          return false;
        }
        mix_and_resample(*resampler, work.data(), work.size(), channels, cutter.buffer, true);
      }
      av_frame_unref(d.frame);
      error = cutter.cut_full();
      if (!error.empty()) return false;
    }
  };

  bool flush = true;
  int malformed_in_a_row = 0;  // a reader that stops advancing on damaged data must not spin forever
  for (;;) {
    r = av_read_frame(d.format, d.packet);
    if (r == AVERROR_INVALIDDATA && ++malformed_in_a_row < 100000) continue;
    if (r < 0) break;
    malformed_in_a_row = 0;
    if (d.packet->stream_index != track) {
      av_packet_unref(d.packet);
      continue;
    }
    r = avcodec_send_packet(d.codec, d.packet);
    av_packet_unref(d.packet);
    if (r == AVERROR_INVALIDDATA) continue;
    if (r < 0 && r != AVERROR(EAGAIN)) break;
    if (!drain()) {
      flush = false;
      break;
    }
  }
  if (refused) return {Kind::Error, cutter.index, cutter.seconds, kUnreadable};
  if (!error.empty()) return {Kind::Error, cutter.index, cutter.seconds, error};
  if (flush && avcodec_send_packet(d.codec, nullptr) >= 0) drain();
  if (refused) return {Kind::Error, cutter.index, cutter.seconds, kUnreadable};
  if (!error.empty()) return {Kind::Error, cutter.index, cutter.seconds, error};
  if (!decoded) return {Kind::Unreadable};
  error = cutter.flush(cutter.buffer);
  if (!error.empty()) return {Kind::Error, cutter.index, cutter.seconds, error};
  if (cutter.index == 0) return {Kind::NoSound};
  return {Kind::Success, cutter.index, cutter.seconds, ""};
}

namespace {

std::mutex imports_mutex;
std::set<std::string> running_imports;

// Holds the identifier in the running set from before the thread starts until it ends.
struct RunningImport {
  std::string id;
  explicit RunningImport(std::string i) : id(std::move(i)) {
    std::lock_guard g(imports_mutex);
    running_imports.insert(id);
  }
  ~RunningImport() {
    std::lock_guard g(imports_mutex);
    running_imports.erase(id);
  }
  RunningImport(const RunningImport&) = delete;
  RunningImport& operator=(const RunningImport&) = delete;
};

}  // namespace

bool import_running(const std::string& id) {
  std::lock_guard g(imports_mutex);
  return running_imports.contains(id);
}

void import_worker(ImportJob job) {
  shell::Host& host = *job.env.host;
  using Kind = DecodeOutcome::Kind;
  DecodeOutcome outcome = decode_audio_file(host, job.input, job.folder, job.id, job.piece_samples);
  platform::Processes* processes = job.env.platform->processes;
  if (outcome.kind == Kind::Unreadable && processes) {
    if (auto ffmpeg = processes->find_on_path("ffmpeg")) {
      std::error_code ec;
      fs::path input = fs::absolute(job.input, ec);
      fs::path converted = job.folder / "converted.wav";
      platform::RunRequest run;
      run.program = *ffmpeg;
      run.args = {"-nostdin", "-y", "-v", "error", "-protocol_whitelist", "file", "-i", input.string(), "-vn",
                  "-ac", "1", "-ar", "16000", "-f", "wav", converted.string()};
      run.discard_output = true;  // a damaged file can make error text without end
      platform::RunResult result = processes->run(run);
      if (!ec && result.status == platform::RunResult::Status::Exited && result.exit_code == 0 &&
          fs::exists(converted, ec)) {
        outcome = decode_audio_file(host, converted, job.folder, job.id, job.piece_samples);
        fs::remove(converted, ec);
      }
    }
  }
  switch (outcome.kind) {
    case Kind::Success: host.emit("audio-done", done_payload(job.id, outcome.chunks, outcome.seconds)); break;
    case Kind::Unreadable: host.emit("audio-error", error_payload(job.id, kUnreadable)); break;
    case Kind::NoSound: host.emit("audio-error", error_payload(job.id, "No sound was found in that file.")); break;
    case Kind::Error: host.emit("audio-error", error_payload(job.id, outcome.error)); break;
  }
}

shell::Reply import_audio(const Env& env, const std::string& path, std::uint32_t chunk_seconds) {
  std::error_code ec;
  if (path.empty() || path.find('\0') != std::string::npos || !fs::is_regular_file(path, ec))
    return shell::Reply::error("That file could not be opened.");
  auto dir = recordings_dir(env.platform->folders);
  if (auto* e = std::get_if<std::string>(&dir)) return shell::Reply::error(*e);
  auto made = new_recording_folder(std::get<fs::path>(dir));
  if (auto* e = std::get_if<std::string>(&made)) return shell::Reply::error(*e);
  auto& folder = std::get<RecordingFolder>(made);
  ImportJob job{env, folder.id, folder.path, path, std::size_t{clamp_piece_seconds(chunk_seconds)} * kRate};
  try {
    auto running = std::make_shared<RunningImport>(job.id);
    std::thread([job = std::move(job), counted = std::make_shared<ThreadCount>(), running]() mutable {
      import_worker(std::move(job));
    }).detach();
  } catch (const std::exception& e) {
    return shell::Reply::error(std::string("The import could not start: ") + e.what());
  }
  return shell::Reply::json(folder.id);
}

}  // namespace audio
