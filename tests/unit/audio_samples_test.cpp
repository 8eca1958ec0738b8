// Sample conversion, the averaging resampler, speech segments, the WAV writer and the event texts.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "audio/pieces.hpp"
#include "audio/recorder.hpp"
#include "audio/samples.hpp"
#include "audio/wav.hpp"
#include "temp_dir.hpp"

namespace {

using audio::ResamplerState;

// Pins the numeric contracts for sound on its way from device samples to files and events. Samples
// become floats, frames are averaged to mono and regrouped to 16 kHz, speech is found by comparing
// microphone and system loudness, and the results end up as 16-bit WAV files and JSON texts. A
// ResamplerState holds the unfinished group between calls, so successive deliveries of one stream
// must go through the same state. The file writer answers with a text, where empty means success.
TEST(AudioSamples, ConversionsToFloat) {
  EXPECT_FLOAT_EQ(audio::to_float(std::int16_t{-32768}), -1.0000305f);
  EXPECT_EQ(audio::to_float(std::int16_t{32767}), 1.0f);
  EXPECT_EQ(audio::to_float(std::int16_t{0}), 0.0f);
  EXPECT_EQ(audio::to_float(std::uint16_t{0}), -1.0f);
  EXPECT_FLOAT_EQ(audio::to_float(std::uint16_t{65535}), 0.99996948f);
  EXPECT_EQ(audio::to_float(std::uint16_t{32768}), 0.0f);
  EXPECT_EQ(audio::to_float(std::int32_t{-2147483647 - 1}), -1.0f);
  EXPECT_EQ(audio::to_float(std::int32_t{1073741824}), 0.5f);
  EXPECT_EQ(audio::to_float(0.25f), 0.25f);
}

// Output of `frames` mono values 1, 2, 3, ... at `rate`, and the final position.
struct RateCase {
  std::uint32_t rate;
  int frames;
  std::vector<float> out;
  double pos;
};

TEST(AudioSamples, ResamplerAveragesGroupsByRate) {
  // At 48 kHz three input frames make one output, so 1, 2, 3 average to 2 and 4, 5, 6 to 5. At 8
  // kHz each frame completes two outputs; the second has an empty group and comes out as 0 instead
  // of repeating the value or dividing by zero.
  const std::vector<RateCase> cases = {
      {48000, 6, {2.0f, 5.0f}, 0.0},
      {16000, 3, {1.0f, 2.0f, 3.0f}, 0.0},
      {8000, 2, {1.0f, 0.0f, 2.0f, 0.0f}, 0.0},
      // Outputs after the 3rd, 6th, 9th, 12th and 14th frames.
      {44100, 14, {2.0f, 5.0f, 8.0f, 11.0f, 13.5f}, 0.21875},
  };
  for (const auto& c : cases) {
    auto state = *ResamplerState::for_rate(c.rate);
    std::vector<float> in, out;
    for (int i = 1; i <= c.frames; ++i) in.push_back(static_cast<float>(i));
    audio::mix_and_resample(state, in.data(), in.size(), 1, out);
    EXPECT_EQ(out, c.out) << c.rate;
    // The position is counted in input frames and drops by rate / 16000 at each output. At 44100
    // that step is 2.75625, so 14 frames and 5 outputs leave 14 - 13.78125 = 0.21875.
    EXPECT_NEAR(state.pos, c.pos, 1e-9) << c.rate;
  }
  // A zero rate has no usable step, so the factory returns no state. Callers must check the result
  // before dereferencing it when the rate comes from a device.
  EXPECT_FALSE(ResamplerState::for_rate(0));
}

TEST(AudioSamples, ResamplerPositionsAt44100AndAboutSixteenThousandASecond) {
  auto state = *ResamplerState::for_rate(44100);
  std::vector<float> out;
  std::vector<double> positions;
  for (int i = 0; i < 14; ++i) {
    // One push may or may not complete a group, so growth of the output is what marks an emission.
    // The position is recorded just after it, with the step already subtracted: 3 - 2.75625 =
    // 0.24375 for the first one.
    std::size_t before = out.size();
    state.push(0.5f, out);
    if (out.size() != before) positions.push_back(state.pos);
  }
  const std::vector<double> expected = {0.24375, 0.4875, 0.73125, 0.975, 0.21875};
  ASSERT_EQ(positions.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(positions[i], expected[i], 1e-9);

  for (int i = 14; i < 44100; ++i) state.push(0.5f, out);
  // One second of input should give 16000 outputs. The tolerance of one allows for floating-point
  // rounding of the position at the very last step.
  EXPECT_NEAR(static_cast<double>(out.size()), 16000.0, 1.0);
}

TEST(AudioSamples, StateCarriesAcrossDeliveries) {
  // Groups of three at 48 kHz straddle the deliveries.
  audio::StreamResampler resampler;
  resampler.state = *ResamplerState::for_rate(48000);
  resampler.channels = 2;
  audio::CaptureBuffer buffer;
  audio::LevelCell level;
  const float first[] = {0.3f, 0.1f, 0.6f, 0.2f};  // two frames: means 0.2, 0.4
  const float second[] = {-0.4f, -0.8f, 1.0f, 1.0f, 0.0f};  // frames -0.6 and 1.0, one value left over
  audio::handle_input_samples(resampler, first, 4, buffer, level);
  // Two frames do not fill a group of three, so nothing is delivered yet, but the level is already
  // updated from them.
  EXPECT_TRUE(buffer.take().empty());
  EXPECT_FLOAT_EQ(level.load(), 0.4f);
  audio::handle_input_samples(resampler, second, 5, buffer, level);
  auto out = buffer.take();
  ASSERT_EQ(out.size(), 1u);
  // The group joins both frames of the first delivery with the first frame of the second.
  // Resetting the state between deliveries would lose the 0.2 and 0.4.
  EXPECT_FLOAT_EQ(out[0], (0.2f + 0.4f - 0.6f) / 3.0f);
  EXPECT_EQ(level.load(), 1.0f);
  EXPECT_EQ(resampler.state.count, 1u);  // the fourth frame waits for the next delivery

  const float half_frame[] = {0.9f};
  // A delivery without one whole frame sets the level to 0, so an old peak does not linger. The
  // single value is not kept for later either: the 0.0 left over before would otherwise pair with
  // this 0.9 and give 0.45.
  audio::handle_input_samples(resampler, half_frame, 1, buffer, level);
  EXPECT_EQ(level.load(), 0.0f);
  // The level is measured after the channels are averaged, so opposite values cancel to 0 although
  // each is 0.5 loud.
  const float opposite[] = {0.5f, -0.5f};
  audio::handle_input_samples(resampler, opposite, 2, buffer, level);
  EXPECT_EQ(level.load(), 0.0f);
}

TEST(AudioSamples, PartialLastFrameCountsForTheImport) {
  auto state = *ResamplerState::for_rate(16000);
  const float in[] = {0.4f, 0.2f, 0.6f};
  std::vector<float> out;
  // With the final flag set, the lone 0.6 is still divided by both channels, as if the missing one
  // were silent: 0.6 / 2 = 0.3. Without the flag a trailing partial frame is dropped.
  audio::mix_and_resample(state, in, 3, 2, out, true);
  EXPECT_EQ(out, (std::vector<float>{0.3f, 0.3f}));
  const std::int16_t pcm[] = {32767, 32767};
  out.clear();
  EXPECT_EQ(audio::mix_and_resample(state, pcm, 2, 0, out), 1.0f);  // zero channels count as one
  EXPECT_EQ(out, (std::vector<float>{1.0f, 1.0f}));
}

// A list of `n` samples of sine amplitude `a` (RMS a / sqrt 2) from `from`.
void fill(std::vector<float>& v, std::size_t from, std::size_t n, float level) {
  // The vector only grows here, so a later call can add a loud stretch without cutting off what is
  // already there. Any gap before `from` is filled with silence.
  if (v.size() < from + n) v.resize(from + n, 0.0f);
  for (std::size_t i = 0; i < n; ++i) v[from + i] = (i % 2 ? -level : level);  // RMS = level
}

TEST(AudioSamples, PlanarMixMatchesTheInterleavedOneBitForBit) {
  // Signed values of all sizes (and -0.0) over deliveries of uneven length: the planar form, with
  // its loops for one and two channels, gives the interleaved form's outputs and state exactly.
  std::uint32_t seed = 24;
  auto value = [&] {
    // The unsigned multiplication wraps by definition, so the same sequence of values comes out on
    // every run and platform.
    seed = seed * 1664525u + 1013904223u;
    return seed % 97 == 0 ? -0.0f : static_cast<float>(static_cast<std::int32_t>(seed)) * 0x1p-31f;
  };
  for (std::uint32_t channels : {1u, 2u, 3u, 6u}) {
    for (std::uint32_t rate : {8000u, 22050u, 44100u, 48000u}) {
      // Both states start as copies of one another and live through all four deliveries, so groups
      // left open by the one-frame delivery must be finished the same way by both forms.
      ResamplerState planar = *ResamplerState::for_rate(rate), interleaved = planar;
      std::vector<float> from_planes, from_frames;
      for (std::size_t frames : {1u, 1152u, 577u, 4096u}) {
        std::vector<std::vector<float>> planes(channels, std::vector<float>(frames));
        std::vector<float> frame_values;
        for (std::size_t i = 0; i < frames; ++i)
          for (std::uint32_t c = 0; c < channels; ++c) frame_values.push_back(planes[c][i] = value());
        std::vector<const float*> pointers;
        for (const auto& p : planes) pointers.push_back(p.data());
        audio::mix_planes_and_resample(planar, pointers.data(), frames, channels, from_planes);
        audio::mix_and_resample(interleaved, frame_values.data(), frame_values.size(), channels, from_frames);
      }
      ASSERT_EQ(from_planes.size(), from_frames.size()) << channels << " " << rate;
      // The bytes are compared because `==` treats -0.0 and 0.0 as equal and would miss a
      // difference in sign. The sum below is compared as bits for the same reason.
      EXPECT_EQ(std::memcmp(from_planes.data(), from_frames.data(), from_frames.size() * sizeof(float)), 0)
          << channels << " " << rate;
      EXPECT_EQ(planar.pos, interleaved.pos);
      EXPECT_EQ(planar.count, interleaved.count);
      EXPECT_EQ(std::bit_cast<std::uint32_t>(planar.sum), std::bit_cast<std::uint32_t>(interleaved.sum));
    }
  }
}

TEST(AudioSamples, SpeechSegments) {
  struct Case {
    const char* name;
    std::vector<float> mic, system;
    std::vector<audio::SpeechSegment> expected;
  };
  std::vector<Case> cases;
  auto add = [&](const char* name, auto build, std::vector<audio::SpeechSegment> expected) {
    Case c{name, {}, {}, std::move(expected)};
    build(c.mic, c.system);
    cases.push_back(std::move(c));
  };
  add("loud enough against silence", [](auto& m, auto& s) { fill(m, 0, 8000, 0.03f); s.assign(8000, 0.0f); },
      {{0.0f, 0.5f}});
  // The microphone must exceed the system level by the factor: 0.02 * 1.6 = 0.032, which 0.03 does
  // not reach.
  add("not 1.6 times the system", [](auto& m, auto& s) { fill(m, 0, 8000, 0.03f); fill(s, 0, 8000, 0.02f); }, {});
  add("0.02 is never speech", [](auto& m, auto&) { fill(m, 0, 16000, 0.02f); }, {});
  // The quiet stretch runs from sample 4000 to 12000, which is 0.5 s at 16 kHz, so both bursts
  // become one segment that includes the gap.
  add("a gap of 0.5 s joins", [](auto& m, auto&) { fill(m, 0, 4000, 0.1f); m.resize(12000); fill(m, 12000, 4000, 0.1f); },
      {{0.0f, 1.0f}});
  add("a gap of 0.75 s parts, both too short",
      [](auto& m, auto&) { fill(m, 0, 4000, 0.1f); m.resize(16000); fill(m, 16000, 4000, 0.1f); }, {});
  // A last microphone window of 500 samples is weighed against up to 4000 system samples.
  add("the last window's system level over 4000 samples",
      [](auto& m, auto& s) { fill(m, 0, 12500, 0.1f); s.assign(16000, 0.0f); fill(s, 12000, 500, 0.09f); },
      {{0.0f, 0.78125f}});
  add("silence", [](auto& m, auto& s) { m.assign(16000, 0.0f); s.assign(16000, 0.0f); }, {});
  for (const auto& c : cases) EXPECT_EQ(audio::find_speech_segments(c.mic, c.system), c.expected) << c.name;
}

TEST(AudioSamples, MixAddsTheShorterIntoTheLonger) {
  EXPECT_EQ(audio::mix({1.0f, 2.0f}, {0.5f, 0.5f, 0.5f}), (std::vector<float>{1.5f, 2.5f, 0.5f}));
  EXPECT_EQ(audio::mix({}, {0.25f}), (std::vector<float>{0.25f}));
  // The sum is not limited to 1.0 here; clamping happens when the WAV file is written.
  EXPECT_EQ(audio::mix({1.0f, 1.0f}, {1.0f, -1.0f}), (std::vector<float>{2.0f, 0.0f}));
}

std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(AudioWav, HeaderAndClampedSamplesByteForByte) {
  fake::TempDir dir;
  auto path = dir.path / "chunk-0000.wav";
  const float nan = std::nanf("");
  ASSERT_EQ(audio::write_wav(path, std::vector<float>{1.5f, -1.5f, 0.5f, -1.0f, nan, -0.00001f}), "");
  // Six samples take 12 bytes, so the RIFF size is 36 + 12 = 48. Samples are clamped, scaled by
  // 32767 and cut toward zero: 0.5 gives 16383 (0x3fff), and -1.5 and -1.0 both give -32767
  // (0x8001). NaN becomes 0.
  const unsigned char expected[] = {
      'R', 'I', 'F', 'F', 48, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0,
      0x80, 0x3e, 0, 0, 0x00, 0x7d, 0, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a', 12, 0, 0, 0,
      0xff, 0x7f, 0x01, 0x80, 0xff, 0x3f, 0x01, 0x80, 0, 0, 0, 0};
  EXPECT_EQ(read_all(path), std::string(reinterpret_cast<const char*>(expected), sizeof expected));

  ASSERT_EQ(audio::write_wav(path, std::vector<float>{}), "");  // replaced
  EXPECT_EQ(read_all(path).size(), 44u);
}

TEST(AudioWav, FailuresAreErrorsNotGoodPieces) {
  // /dev/full opens normally and fails on writing, so this catches a writer that checks only the
  // opening.
  EXPECT_EQ(audio::write_wav("/dev/full", std::vector<float>(100, 0.1f)), "No space left on device");
  fake::TempDir dir;
  EXPECT_EQ(audio::write_wav(dir.path / "gone" / "chunk-0000.wav", std::vector<float>(10)),
            "No such file or directory");
}

TEST(AudioWav, PieceNamesAndLengths) {
  // Four digits are a minimum width, not a limit: index 10000 gets a fifth digit and is not cut.
  EXPECT_EQ(audio::piece_name(0), "chunk-0000.wav");
  EXPECT_EQ(audio::piece_name(42), "chunk-0042.wav");
  EXPECT_EQ(audio::piece_name(10000), "chunk-10000.wav");
  // Lengths are held between 20 and 110 seconds, both ends included.
  const std::pair<std::uint32_t, std::uint32_t> clamps[] = {{0, 20}, {5, 20}, {20, 20}, {21, 21}, {60, 60},
                                                            {109, 109}, {110, 110}, {500, 110}, {4294967295u, 110}};
  for (auto [asked, got] : clamps) EXPECT_EQ(audio::clamp_piece_seconds(asked), got) << asked;
}

TEST(AudioEvents, PayloadTextsByteForByte) {
  // The seconds are floats and must print in their short form, 20.04, and not with the extra
  // digits that widening to double would show.
  audio::AudioChunk chunk{"rec-1700000000000", 3, "/r/chunk-0003.wav", 20.04f, {{0.0f, 1.0f}, {2.25f, 4.5f}}};
  EXPECT_EQ(audio::chunk_payload(chunk).dump(),
            R"({"id":"rec-1700000000000","index":3,"path":"/r/chunk-0003.wav","seconds":20.04,)"
            R"("youSpoke":[[0.0,1.0],[2.25,4.5]]})");
  chunk.you_spoke.clear();
  chunk.seconds = 0.1f;
  EXPECT_EQ(audio::chunk_payload(chunk).dump(),
            R"({"id":"rec-1700000000000","index":3,"path":"/r/chunk-0003.wav","seconds":0.1,"youSpoke":[]})");
  EXPECT_EQ(audio::level_payload(0.0f, 0.3f, 1.2f).dump(), R"({"mic":0.0,"system":0.3,"seconds":1.2})");
  // JSON has no NaN or infinity, so these levels are sent as null.
  EXPECT_EQ(audio::level_payload(std::nanf(""), INFINITY, 1e-7f).dump(), R"({"mic":null,"system":null,"seconds":1e-07})");
  EXPECT_EQ(audio::done_payload("rec-5", 0, 0.0f).dump(), R"({"id":"rec-5","chunks":0,"seconds":0.0})");
  EXPECT_EQ(audio::done_payload("rec-5", 3, 50.0625f).dump(), R"({"id":"rec-5","chunks":3,"seconds":50.0625})");
  EXPECT_EQ(audio::error_payload("rec-5", "No space left on device").dump(),
            R"({"id":"rec-5","message":"No space left on device"})");
  EXPECT_EQ(audio::path_text(std::string("/r/\xff.wav")), "/r/\xEF\xBF\xBD.wav");
}

}  // namespace
