// The import on WAV files written here: exact pieces, the mono mix and averaging, the converter.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "audio/import.hpp"
#include "audio/media/media.hpp"
#include "audio/wav.hpp"
#include "fake_host.hpp"
#include "platform/fake/services.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

// A 16-bit PCM WAV file of any rate and channel count.
void pcm_wav(const fs::path& path, std::uint32_t rate, std::uint16_t channels, const std::vector<std::int16_t>& samples) {
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  // Two bytes a sample. The header in front is 44 bytes, and its RIFF size leaves out the first 8
  // of them, hence 36 + bytes: 16,000 samples give 32,000 for the data size and 32,036 for the
  // RIFF size.
  std::uint32_t bytes = static_cast<std::uint32_t>(samples.size() * 2);
  out.write("RIFF", 4);
  u32(36 + bytes);
  out.write("WAVEfmt ", 8);
  // The commas run these writes from left to right, which is the order of the format fields: block
  // size 16, format 1 (PCM), channels, rate, bytes per second, bytes per frame and bits per
  // sample. For 48 kHz stereo the derived two are 192,000 and 4. The integers go out as they lie
  // in memory, so the host has to be little-endian.
  u32(16), u16(1), u16(channels), u32(rate), u32(rate * channels * 2), u16(channels * 2), u16(16);
  out.write("data", 4);
  u32(bytes);
  out.write(reinterpret_cast<const char*>(samples.data()), bytes);
}

// Skips a fixed header of 44 bytes and takes the rest as 16-bit samples, without looking at the
// header's own sizes. The file must exist and hold at least 44 bytes, because the subtraction is
// unsigned.
std::vector<std::int16_t> piece_samples(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::int16_t> out((data.size() - 44) / 2);
  std::memcpy(out.data(), data.data() + 44, out.size() * 2);
  return out;
}

// Runs the ffmpeg program with `args` (quiet, overwriting); false when it fails.
bool ffmpeg(const std::string& args) { return std::system(("ffmpeg -nostdin -v error -y " + args).c_str()) == 0; }

// A file that cannot be opened gives an empty string, so callers that compare two results need a
// separate check that there is something to compare.
std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bytes of a FLAC file after its signature and metadata blocks: its frames alone.
std::string flac_frames(const fs::path& path) {
  std::string d = file_bytes(path);
  // The first block header follows the four bytes of the signature. Each header is one byte of
  // flag and type and then a 24-bit big-endian length that does not count the header itself. A
  // first block of 34 bytes therefore moves `at` from 4 to 42.
  std::size_t at = 4;
  for (;;) {
    auto header = static_cast<unsigned char>(d.at(at));
    std::size_t length = (static_cast<unsigned char>(d.at(at + 1)) << 16) |
                         (static_cast<unsigned char>(d.at(at + 2)) << 8) | static_cast<unsigned char>(d.at(at + 3));
    at += 4 + length;
    // The high bit marks the last metadata block, and by now `at` already stands behind its
    // content. In a cut-off file `at()` throws, so the loop cannot run past the end.
    if (header & 0x80) return d.substr(at);
  }
}

// Joins the import to fake services and a temporary folder of its own for each test. The
// environment holds plain pointers to the host and platform here, and the import works on its own
// thread, so these members must outlive every import that a test starts.
struct Import : ::testing::Test {
  fake::FakeHost host;
  fake::FakeFolders folders;
  fake::FakeProcesses processes;
  fake::TempDir dir;
  platform::Platform platform;
  audio::Env env;
  // Remembered because a test may move into the temporary folder. The destructor has to leave that
  // folder again before `dir` is destroyed.
  fs::path start_folder = fs::current_path();

  Import() {
    folders.data = dir.path / "app";
    platform.folders = &folders;
    platform.processes = &processes;
    env.host = &host;
    env.platform = &platform;
  }
  // The body runs before any member is destroyed: it first lets import threads finish with the
  // fakes and then restores the current folder.
  ~Import() override {
    wait();
    fs::current_path(start_folder);
  }
  // Polls for up to about ten seconds (1000 times 10 ms) and then returns without a failure, so it
  // is the checks after it that notice an import that hangs.
  void wait() {
    for (int i = 0; i < 1000 && audio::running_threads() > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The import's events after it ended, as "name payload" texts.
  std::vector<std::string> run(const fs::path& file, std::uint32_t seconds, std::string* id = nullptr) {
    // The call answers with the new recording's identifier while the reading goes on in a thread.
    // Errors found later come as events, not in this result.
    auto r = audio::import_audio(env, file.string(), seconds);
    EXPECT_TRUE(r.ok()) << r.error_text();
    if (id) *id = r.value.get<std::string>();
    wait();
    std::vector<std::string> out;
    // The events are read after the wait, when the thread has ended. Clearing them lets a test
    // import several files and see just the events of the latest one.
    std::lock_guard g(host.mutex);
    for (const auto& e : host.events) out.push_back(e.event + " " + e.payload.dump());
    host.events.clear();
    return out;
  }
  fs::path folder_of(const std::string& id) { return dir.path / "app" / "recordings" / id; }
};

TEST_F(Import, PiecesHoldExactlyThePieceLength) {
  auto file = dir.path / "meeting.wav";
  // 20 * 16000 * 5 / 2 is 800,000 samples, which is 50 s at 16 kHz.
  pcm_wav(file, 16000, 1, std::vector<std::int16_t>(20 * 16000 * 5 / 2, 1000));  // 2.5 pieces of 20 s
  std::string id;
  // Zero seconds are asked for, and the pieces still come out 20 s long, the shortest length the
  // import uses.
  auto events = run(file, 0, &id);
  auto f = folder_of(id).string();
  // Whole payload texts are compared, so the order of the keys and the form of the numbers count
  // too. The pieces come in index order, the shorter rest last, and then the total. An import has
  // no microphone to compare with, so "youSpoke" stays empty.
  EXPECT_EQ(events, (std::vector<std::string>{
                        R"(audio-chunk {"id":")" + id + R"(","index":0,"path":")" + f + R"(/chunk-0000.wav","seconds":20.0,"youSpoke":[]})",
                        R"(audio-chunk {"id":")" + id + R"(","index":1,"path":")" + f + R"(/chunk-0001.wav","seconds":20.0,"youSpoke":[]})",
                        R"(audio-chunk {"id":")" + id + R"(","index":2,"path":")" + f + R"(/chunk-0002.wav","seconds":10.0,"youSpoke":[]})",
                        R"(audio-done {"id":")" + id + R"(","chunks":3,"seconds":50.0})"}));
  auto first = piece_samples(folder_of(id) / "chunk-0000.wav");
  EXPECT_EQ(first.size(), 320000u);
  // Reading divides by 32768, writing multiplies by 32767 and cuts off the fraction: 1000 becomes
  // 999.97 and is stored as 999.
  EXPECT_EQ(first[0], static_cast<std::int16_t>(1000.0f / 32768.0f * 32767.0f));
}

TEST_F(Import, PieceLengthsAreClamped) {
  struct Case {
    std::uint32_t asked;
    std::size_t first_piece;
  };
  auto file = dir.path / "two-minutes.wav";
  // With 121 s the file is longer than the largest piece of 110 s, so the first piece is full for
  // each length asked.
  pcm_wav(file, 16000, 1, std::vector<std::int16_t>(121 * 16000, 50));
  // Lengths below 20 rise to 20, those above 110 fall to 110, and 61 passes unchanged. The largest
  // 32-bit value matters because multiplying it by 16,000 in 32 bits, ahead of the clamp, would
  // wrap around.
  for (auto c : {Case{0, 20}, Case{5, 20}, Case{110, 110}, Case{4294967295u, 110}, Case{61, 61}}) {
    std::string id;
    run(file, c.asked, &id);
    EXPECT_EQ(piece_samples(folder_of(id) / "chunk-0000.wav").size(), c.first_piece * 16000) << c.asked;
  }
}

TEST_F(Import, StereoAt48kAndMonoAt8kAreAveragedToSixteenThousand) {
  // 48 kHz stereo: each output is the mean of three frame means.
  std::vector<std::int16_t> stereo;
  for (int i = 0; i < 48000; ++i) {
    std::int16_t v = static_cast<std::int16_t>((i % 3) * 8192);  // frames 0, 8192, 16384 ...
    stereo.push_back(v), stereo.push_back(static_cast<std::int16_t>(-v / 2));
  }
  pcm_wav(dir.path / "stereo.wav", 48000, 2, stereo);
  std::string id;
  run(dir.path / "stereo.wav", 20, &id);
  auto out = piece_samples(folder_of(id) / "chunk-0000.wav");
  // One second of 48,000 frames shrinks three to one, giving 16,000 samples.
  ASSERT_EQ(out.size(), 16000u);
  // Frame means (L - L/2) / 2 of 0, 0.0625 and 0.125; their mean 0.0625.
  EXPECT_EQ(out[5], static_cast<std::int16_t>(0.0625f * 32767.0f));

  // 12,000 samples at 8 kHz last 1.5 s, which makes 24,000 samples at 16 kHz.
  std::vector<std::int16_t> mono(8000 * 3 / 2, 16384);
  pcm_wav(dir.path / "narrow.wav", 8000, 1, mono);
  run(dir.path / "narrow.wav", 20, &id);
  out = piece_samples(folder_of(id) / "chunk-0000.wav");
  ASSERT_EQ(out.size(), 24000u);
  // Going up from 8 kHz, each value is followed by one zero and is not repeated or interpolated.
  // 16384 is read as 0.5, and 0.5 * 32767 = 16383.5 is cut to 16383.
  EXPECT_EQ(out[0], 16383);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 16383);
}

TEST_F(Import, ShortFilesRemaindersAndRefusals) {
  pcm_wav(dir.path / "short.wav", 16000, 1, std::vector<std::int16_t>(4800, 100));  // 0.3 s
  std::string id;
  // 4,800 samples are fewer than the 8,000 that a piece needs, so no piece is written and the
  // import ends with an error in place of "audio-done".
  auto short_events = run(dir.path / "short.wav", 60, &id);
  EXPECT_EQ(short_events,
            (std::vector<std::string>{R"(audio-error {"id":")" + id + R"(","message":"No sound was found in that file."})"}));
  EXPECT_TRUE(fs::is_empty(folder_of(id)));

  // The rest after the first 20 s is 7,999 samples, one short of half a second. It is dropped
  // without an error, and the total counts just what was kept: 20.0 s.
  pcm_wav(dir.path / "remainder.wav", 16000, 1, std::vector<std::int16_t>(20 * 16000 + 7999, 100));
  auto events = run(dir.path / "remainder.wav", 20, &id);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1], R"(audio-done {"id":")" + id + R"(","chunks":1,"seconds":20.0})");

  // A WAV file named .mp3 is read by its content.
  fs::copy_file(dir.path / "remainder.wav", dir.path / "misnamed.mp3");
  // `rfind` with position 0 can match at the start alone, so a result of 0 means that the text
  // begins with "audio-done".
  EXPECT_EQ(run(dir.path / "misnamed.mp3", 20).back().rfind("audio-done", 0), 0u);

  // A missing file and a folder are both refused in the call's own result, before any thread could
  // send an event.
  for (const fs::path& p : {dir.path / "nothing.wav", dir.path}) {
    EXPECT_EQ(audio::import_audio(env, p.string(), 60).error_text(), "That file could not be opened.");
  }
  EXPECT_FALSE(fs::exists(dir.path / "app" / "recordings" / "x"));
  // Without a data folder there is nowhere to put pieces, so even a file that can be opened is
  // refused at once.
  folders.data.reset();
  EXPECT_EQ(audio::import_audio(env, (dir.path / "short.wav").string(), 60).error_text(), platform::kNoHomeFolder);
}

TEST_F(Import, UnreadableFilesGoToTheConverter) {
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // import opens it.
  std::ofstream(dir.path / "notes.mp3") << "This is text, not sound.\n";
  std::string id;
  // Without ffmpeg: the unreadable sentence and an empty folder.
  auto unread = run(dir.path / "notes.mp3", 60, &id);
  EXPECT_EQ(unread,
            (std::vector<std::string>{R"(audio-error {"id":")" + id + R"(","message":")" + audio::kUnreadable + R"("})"}));
  EXPECT_TRUE(fs::is_empty(folder_of(id)));

  // With ffmpeg: it writes converted.wav, which is read and then removed.
  processes.installed["ffmpeg"] = "/usr/bin/ffmpeg";
  // The fake plays the converter's part: it writes three seconds of sound to the path in the last
  // argument, where the import then looks for it. Exit code 0 alone would leave nothing to read.
  processes.answer = [](const platform::RunRequest& r) {
    audio::write_wav(r.args.back(), std::vector<float>(16000 * 3, 0.25f));
    return fake::exited(0, "");
  };
  // The file is now named relative to the current folder. The arguments checked below hold its
  // absolute path, so the import must complete the name before it starts the program.
  fs::current_path(dir.path);
  auto events = run("notes.mp3", 60, &id);
  ASSERT_EQ(processes.runs.size(), 1u);
  const auto& req = processes.runs[0];
  EXPECT_EQ(req.program, "/usr/bin/ffmpeg");
  // The order counts: options ahead of "-i" belong to the input, and the whitelist there limits it
  // to local files. Those after it drop video and ask for one channel at 16 kHz as WAV.
  EXPECT_EQ(req.args, (std::vector<std::string>{"-nostdin", "-y", "-v", "error", "-protocol_whitelist", "file", "-i",
                                                (dir.path / "notes.mp3").string(), "-vn", "-ac", "1", "-ar", "16000",
                                                "-f", "wav", (folder_of(id) / "converted.wav").string()}));
  // The run carries no time limit, so a long file is not cut off while it converts.
  EXPECT_FALSE(req.timeout);
  EXPECT_TRUE(req.discard_output);  // whatever it writes, however much, is never held
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1], R"(audio-done {"id":")" + id + R"(","chunks":1,"seconds":3.0})");
  EXPECT_FALSE(fs::exists(folder_of(id) / "converted.wav"));

  // A failing converter leaves the sentence.
  processes.answer = [](const platform::RunRequest&) { return fake::exited(1, "", "Invalid data"); };
  // The same file is imported again with a converter that ends with code 1. Its own message,
  // "Invalid data", does not reach the event; the user gets the general sentence.
  auto failed = run(dir.path / "notes.mp3", 60, &id);
  EXPECT_EQ(failed.back(),
            R"(audio-error {"id":")" + id + R"(","message":")" + audio::kUnreadable + R"("})");
}

TEST_F(Import, APieceThatCannotBeWrittenEndsTheImportWithTheError) {
  pcm_wav(dir.path / "long.wav", 16000, 1, std::vector<std::int16_t>(45 * 16000, 100));
  // The import is started directly, because `run` would return after its end, when removing the
  // folder could no longer disturb it.
  auto r = audio::import_audio(env, (dir.path / "long.wav").string(), 20);
  ASSERT_TRUE(r.ok());
  // The folder disappears under the import at once: its first piece fails.
  fs::remove_all(folder_of(r.value.get<std::string>()));
  wait();
  std::lock_guard g(host.mutex);
  ASSERT_FALSE(host.events.empty());
  // The failed write must be the last event, with the system's own text for a missing path, and no
  // "audio-done" may follow it.
  EXPECT_EQ(host.events.back().event, "audio-error");
  EXPECT_EQ(host.events.back().payload["message"], "No such file or directory");
}

TEST_F(Import, FramesThatChangeTheirChannelCountAreEachConvertedAsTheyAre) {
  // Two seconds of eight channels at 0.25 and two of one channel at -0.5, as FLAC frames of one
  // stream, in both orders: the decoder hands over each frame with its own channel count.
  ASSERT_TRUE(ffmpeg("-f lavfi -i aevalsrc='0.25|0.25|0.25|0.25|0.25|0.25|0.25|0.25:s=16000:d=2:c=7.1' -c:a flac "
                     "-sample_fmt s16 " + (dir.path / "eight.flac").string()));
  ASSERT_TRUE(ffmpeg("-f lavfi -i aevalsrc='-0.5:s=16000:d=2' -c:a flac -sample_fmt s16 " +
                     (dir.path / "one.flac").string()));
  struct Case {
    const char* name;
    std::string bytes;
    float first, second;
  };
  // The second half is added without its signature and metadata, so the stream's header keeps the
  // first half's channel count while the later frames carry another.
  const Case cases[] = {
      {"drop.flac", file_bytes(dir.path / "eight.flac") + flac_frames(dir.path / "one.flac"), 0.25f, -0.5f},
      {"rise.flac", file_bytes(dir.path / "one.flac") + flac_frames(dir.path / "eight.flac"), -0.5f, 0.25f},
  };
  for (const Case& c : cases) {
    // The unnamed stream closes here, so all the bytes are written before the import reads the
    // file.
    std::ofstream(dir.path / c.name, std::ios::binary) << c.bytes;
    std::string id;
    auto events = run(dir.path / c.name, 20, &id);
    // Two halves of 2 s fit in one 20 s piece, so there is one piece event and the final one.
    ASSERT_EQ(events.size(), 2u) << c.name;
    EXPECT_EQ(events[1], R"(audio-done {"id":")" + id + R"(","chunks":1,"seconds":4.0})") << c.name;
    auto out = piece_samples(folder_of(id) / "chunk-0000.wav");
    ASSERT_EQ(out.size(), 64000u) << c.name;
    // The halves meet at sample 32,000 (2 s at 16 kHz), and the first, middle and last sample of
    // each half are looked at. Dividing the mono half by an outdated count of eight would give
    // -0.0625 in place of -0.5. The tolerance of 2 covers the rounding to 16 bits.
    for (std::size_t i : {0u, 16000u, 31999u}) EXPECT_NEAR(out[i], c.first * 32767.0f, 2.0f) << c.name << " " << i;
    for (std::size_t i : {32000u, 48000u, 63999u}) EXPECT_NEAR(out[i], c.second * 32767.0f, 2.0f) << c.name << " " << i;
  }
}

TEST_F(Import, RatesNoRecorderUsesAreRefusedWithoutTheConverter) {
  // At 1 Hz one packet of a 200 KB file would expand to hours of 16 kHz samples.
  processes.installed["ffmpeg"] = "/usr/bin/ffmpeg";
  for (std::uint32_t rate : {1u, 2u, 999u}) {
    pcm_wav(dir.path / "slow.wav", rate, 1, std::vector<std::int16_t>(100000, 8000));
    std::string id;
    auto events = run(dir.path / "slow.wav", 20, &id);
    EXPECT_EQ(events, (std::vector<std::string>{R"(audio-error {"id":")" + id + R"(","message":")" +
                                                audio::kUnreadable + R"("})"}))
        << rate;
    EXPECT_TRUE(fs::is_empty(folder_of(id))) << rate;
  }
  EXPECT_TRUE(processes.runs.empty());

  // 1000 Hz is read: each value followed by fifteen zeros, pieces cut exactly.
  pcm_wav(dir.path / "thousand.wav", 1000, 1, std::vector<std::int16_t>(45000, 16384));
  std::string id;
  auto events = run(dir.path / "thousand.wav", 20, &id);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[3], R"(audio-done {"id":")" + id + R"(","chunks":3,"seconds":45.0})");
  // The second piece starts at output sample 320,000, which is input sample 20,000 times 16. It
  // must therefore open with a value again, and the next value follows at index 16; a cut at any
  // other phase would shift both.
  auto out = piece_samples(folder_of(id) / "chunk-0001.wav");
  ASSERT_EQ(out.size(), 320000u);
  EXPECT_EQ(out[0], 16383);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[16], 16383);
}

// Threads of this process (the parallel pass starts its own).
std::size_t thread_count() {
  // Linux keeps one entry under /proc/self/task for each live thread of the process.
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// Every block a decoder hands over, as rate, channels, frames and the samples' bits.
std::string decoded_blocks(audio::FileDecoder& decoder) {
  // Sizes and raw float bits are joined into one string, so two decoders compare equal only if
  // their blocks are also divided at the same places. Even 0.0 and -0.0 would count as different.
  std::string out;
  audio::SoundBlock b;
  auto put = [&](const void* p, std::size_t n) { out.append(static_cast<const char*>(p), n); };
  while (decoder.next(b)) {
    put(&b.rate, sizeof b.rate), put(&b.channels, sizeof b.channels), put(&b.frames, sizeof b.frames);
    // A block holds its samples either as one array per channel or as one array of whole frames.
    // One with neither adds just its rate, channels and frame count.
    if (b.planes)
      for (std::uint32_t c = 0; c < b.channels; ++c) put(b.planes[c], b.frames * sizeof(float));
    else if (b.interleaved)
      put(b.interleaved, b.frames * b.channels * sizeof(float));
  }
  return out;
}

TEST_F(Import, Mp3DecodedOnSeveralThreadsGivesTheSamplesOfOneThread) {
  // Noise, tones and sharp onsets (short blocks, a busy bit reservoir) as the encoder writes them:
  // constant and variable bit rates, 44.1, 48 and 22.05 kHz, stereo and mono, with and without the
  // Xing/LAME header, 23.3 s so that the last run of 40 packets ends part way.
  const std::string source =
      "-f lavfi -i aevalsrc='0.4*sin(2*PI*440*t)*ceil(sin(2*PI*t/0.7))+0.3*(random(0)-0.5)*ceil(sin(2*PI*t/1.3)-0.6)|"
      "0.3*sin(2*PI*3000*t+sin(2*PI*3*t))+0.2*(random(1)-0.5):s=48000:d=23.3' ";
  struct Case {
    const char* name;
    const char* encode;
  };
  const Case cases[] = {
      {"cbr-44k-stereo.mp3", "-ar 44100 -c:a libmp3lame -b:a 128k"},
      {"vbr-48k-stereo.mp3", "-c:a libmp3lame -q:a 2"},
      {"cbr-44k-mono-low.mp3", "-ar 44100 -ac 1 -c:a libmp3lame -b:a 32k"},
      {"vbr-22k-mono-no-header.mp3", "-ar 22050 -ac 1 -c:a libmp3lame -q:a 6 -write_xing 0"},
      {"cbr-48k-stereo-no-header.mp3", "-c:a libmp3lame -b:a 320k -write_xing 0"},
  };
  audio::media::DecodeOptions one{.threads = 1};
  // Zero as the starting length shares out even this short file, and runs of 40 packets give many
  // joints at which samples could go wrong.
  audio::media::DecodeOptions many{.threads = 3, .run_packets = 40, .parallel_from_seconds = 0.0};
  for (const Case& c : cases) {
    const fs::path file = dir.path / c.name;
    ASSERT_TRUE(ffmpeg(source + c.encode + " " + file.string())) << c.name;

    auto alone = audio::media::open_with_ffmpeg(file, one);
    // Counted after the first decoder is open and before the second, so the difference is the
    // shared decoder's threads alone. They must already exist when the open returns.
    const std::size_t before = thread_count();
    auto shared = audio::media::open_with_ffmpeg(file, many);
    ASSERT_EQ(alone.kind, audio::OpenedFile::Kind::Opened) << c.name;
    ASSERT_EQ(shared.kind, audio::OpenedFile::Kind::Opened) << c.name;
    EXPECT_EQ(thread_count(), before + 3) << c.name;
    const std::string expected = decoded_blocks(*alone.decoder);
    // Keeps two empty results from passing as equal. The bound is 23 s of the smallest format
    // here, mono floats at 22,050 Hz: 2,028,600 bytes.
    EXPECT_GT(expected.size(), 23u * 22050 * 4) << c.name;
    // The comparison stands inside EXPECT_TRUE so that a mismatch does not print megabytes of
    // samples.
    EXPECT_TRUE(decoded_blocks(*shared.decoder) == expected) << c.name;

    // The pieces, byte for byte.
    std::vector<std::string> pieces[2];
    for (int way = 0; way < 2; ++way) {
      const fs::path folder = dir.path / (std::string(c.name) + (way ? ".many" : ".one"));
      fs::create_directories(folder);
      // The file is opened afresh for each way, because the decoders above have been read to their
      // end.
      auto outcome = audio::cut_into_pieces(host, audio::media::open_with_ffmpeg(file, way ? many : one), folder,
                                            "rec-1", 20 * 16000);
      ASSERT_EQ(outcome.kind, audio::DecodeOutcome::Kind::Success) << c.name;
      // 23.3 s cut at 20 s leaves a second piece of about 3.3 s, long enough to be kept.
      ASSERT_EQ(outcome.chunks, 2u) << c.name;
      for (std::uint32_t i = 0; i < outcome.chunks; ++i)
        pieces[way].push_back(file_bytes(folder / (i ? "chunk-0001.wav" : "chunk-0000.wav")));
    }
    EXPECT_TRUE(pieces[0] == pieces[1]) << c.name;
  }

  // By default a file under a minute stays on one thread; a longer one is shared out as the
  // cores allow (runs of the program's own length), with the same samples.
  std::size_t before = thread_count();
  auto opened = audio::media::open_with_ffmpeg(dir.path / cases[0].name);
  ASSERT_EQ(opened.kind, audio::OpenedFile::Kind::Opened);
  EXPECT_EQ(thread_count(), before);
  const fs::path long_file = dir.path / "long.mp3";
  // 23.3 s at 48 kHz are 1,118,400 samples, the size of the loop. Two repeats after the first pass
  // give 69.9 s, past the minute from which a file is shared out.
  ASSERT_TRUE(ffmpeg(source + "-af aloop=loop=2:size=1118400 -t 70 -ar 44100 -c:a libmp3lame -b:a 96k " +
                     long_file.string()));
  // Half the cores, but no more than four: 16 cores give 4 and 4 cores give 2. Two cores give 1,
  // and an unknown count gives 0; in both cases no thread is started and the difference expected
  // below is 0.
  const unsigned shared_by = std::min(4u, std::thread::hardware_concurrency() / 2);
  before = thread_count();
  auto by_default = audio::media::open_with_ffmpeg(long_file);
  ASSERT_EQ(by_default.kind, audio::OpenedFile::Kind::Opened);
  EXPECT_EQ(thread_count(), before + (shared_by >= 2 ? shared_by : 0));
  auto alone = audio::media::open_with_ffmpeg(long_file, one);
  ASSERT_EQ(alone.kind, audio::OpenedFile::Kind::Opened);
  EXPECT_TRUE(decoded_blocks(*by_default.decoder) == decoded_blocks(*alone.decoder));
}

}  // namespace
