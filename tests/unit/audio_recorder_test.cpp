// The recorder's commands on a fake capture: start results, the stop, the status and the tray.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>
#include <thread>

#include "audio/recorder.hpp"
#include "audio/recordings.hpp"
#include "fake_host.hpp"
#include "fake_shell_services.hpp"
#include "lib/commands.hpp"
#include "lib/tray_menu.hpp"
#include "platform/fake/audio_capture.hpp"
#include "platform/fake/services.hpp"
#include "temp_dir.hpp"

namespace {

using platform::CaptureSource;

// Drives the recorder as the page does: a command goes by name through the router, its queued
// tasks are run, and the reply comes back. The fakes record what reached the tray, the host and
// the capture. A recording's own thread uses them too, which is why the destructor has to outlast
// it.
struct Recorder : ::testing::Test {
  fake::FakeHost host;
  fake::FakeTray tray;
  fake::FakeFolders folders;
  fake::FakeProcesses processes;
  fake::FakeAudioCapture capture;
  fake::TempDir dir;
  platform::Platform platform;
  // Members are built in the order they are declared, so the host and platform must stand above
  // the context and router made from them.
  lib::Context ctx{host, platform};
  lib::Router router{host};

  Recorder() {
    folders.data = dir.path;
    platform.folders = &folders;
    platform.processes = &processes;
    platform.capture = &capture;
    ctx.tray = &tray;
    lib::manage_meeting_item(ctx, "meeting");
    // The tray gets an item with the identifier named just above, so that the recorder can change
    // its text between "Record a meeting" and "Stop recording".
    tray.create({"tray", "Lettrick", "png", {{"meeting", "Record a meeting"}}});
    lib::register_audio_commands(router, ctx);
  }
  ~Recorder() override {
    // Every recording's thread ends before the fakes it uses go.
    for (int i = 0; i < 500; ++i) {
      // The stop is repeated in each round; with nothing recording it does no more than reset the
      // indicator. The loop gives up after about five seconds.
      call("stop_recording");
      if (audio::running_threads() == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  shell::Reply call(const std::string& name, shell::Json args = shell::Json::object()) {
    std::optional<shell::Reply> reply;
    // The reply may come during the dispatch or from a task it queued, so the tasks run before it
    // is read. The callback refers to a local variable and must not be called after this method
    // returns. A command that never answers shows up as the error "no reply".
    router.dispatch(name, args, lib::Caller{"main"}, [&](shell::Reply r) { reply = std::move(r); });
    host.run_tasks();
    return reply.value_or(shell::Reply::error("no reply"));
  }
  shell::Reply start(bool mic, bool system, std::uint32_t seconds = 60) {
    return call("start_recording", {{"mic", mic}, {"system", system}, {"chunkSeconds", seconds}});
  }
  std::vector<fake::EmittedEvent> events(const std::string& name) {
    // The recording's thread may add events at the same time, so a copy is made under the lock and
    // handed out.
    std::lock_guard g(host.mutex);
    std::vector<fake::EmittedEvent> out;
    for (const auto& e : host.events)
      if (e.event == name) out.push_back(e);
    return out;
  }
  // Waits for the recording thread's "audio-done".
  shell::Json done() {
    // Waits up to about four seconds. If no such event came, the result is a null value, which
    // then fails the caller's comparison. With several it is the latest.
    for (int i = 0; i < 400 && events("audio-done").empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto got = events("audio-done");
    return got.empty() ? shell::Json() : got.back().payload;
  }
  // The title and the menu item's text change together, so a state with just one of them changed
  // counts as neither on nor off.
  bool indicator_on() { return tray.title == "\u25CF Rec" && tray.texts["meeting"] == "Stop recording"; }
  bool indicator_off() { return !tray.title && tray.texts["meeting"] == "Record a meeting"; }
};

TEST_F(Recorder, StartFailuresGiveTheirSentencesAndLeaveTheRecorderIdle) {
  struct Case {
    bool mic, system;
    std::function<void(fake::FakeAudioCapture::Source& mic, fake::FakeAudioCapture::Source& system)> setup;
    const char* error;
  };
  const Case cases[] = {
      {false, false, [](auto&, auto&) {}, "Choose at least one sound source."},
      {true, false, [](auto& m, auto&) { m.present = false; }, "No microphone was found."},
      {true, true, [](auto& m, auto&) { m.error = "Connection refused"; }, "The microphone could not start: Connection refused"},
      {false, true, [](auto&, auto& s) { s.present = false; }, "No sound output was found."},
      {true, true, [](auto&, auto& s) { s.error = "Access denied"; },
       "Computer audio could not be recorded (Access denied). Check Permissions."},
      {true, false, [](auto& m, auto&) { m.format.sample = platform::CaptureFormat::Sample::Other, m.format.sample_name = "I24"; },
       "The microphone could not start: Unsupported audio format I24"},
      {true, false, [](auto& m, auto&) { m.format.rate = 0; }, "The microphone could not start: The device reports a sample rate of 0"},
  };
  for (const auto& c : cases) {
    // Both sources go back to their defaults for each case, since the setup of the one before may
    // have removed or broken them.
    capture.sources = {{CaptureSource::Microphone, {}}, {CaptureSource::SystemOutput, {}}};
    c.setup(capture.sources[CaptureSource::Microphone], capture.sources[CaptureSource::SystemOutput]);
    auto r = start(c.mic, c.system);
    // An unexpected success is compared as "<ok>", so it fails with a readable difference.
    EXPECT_EQ(r.ok() ? "<ok>" : r.error_text(), c.error);
    EXPECT_TRUE(call("recording_status").value.is_null()) << c.error;
    EXPECT_FALSE(capture.running(CaptureSource::Microphone)) << c.error;  // a mic opened before a failing system closes
  }
  EXPECT_TRUE(events("recording-started").empty());
  EXPECT_TRUE(indicator_off());
  // Every failed start that got as far as its folder leaves it empty.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path / "recordings"))
    EXPECT_TRUE(std::filesystem::is_empty(entry.path())) << entry.path();
}

TEST_F(Recorder, ARecordingStartsOnceStopsAtOnceAndEndsWithItsLastPiece) {
  auto r = start(true, true, 5);
  ASSERT_TRUE(r.ok()) << r.error_text();
  const std::string id = r.value.get<std::string>();
  EXPECT_EQ(id.rfind("rec-", 0), 0u);
  EXPECT_EQ(events("recording-started").at(0).payload, id);
  EXPECT_TRUE(indicator_on());
  auto status = call("recording_status").value;
  // The start time cannot be known beforehand, so it is taken from the answer itself. This checks
  // its type and place and the other fields, not its value.
  EXPECT_EQ(status.dump(), R"({"id":")" + id + R"(","startedAt":)" + std::to_string(status["startedAt"].get<std::uint64_t>()) +
                               R"(,"mic":true,"system":true})");

  // A second start answers the running recording and opens nothing.
  EXPECT_EQ(start(false, true, 100).value, id);
  // Two sources were opened by the first start; a second start that opened its own would raise the
  // number.
  EXPECT_EQ(capture.opened.size(), 2u);

  // One second at 16 kHz mono from each source: loud speech against a quiet computer.
  capture.sources[CaptureSource::Microphone].format = {16000, 1, platform::CaptureFormat::Sample::F32, "F32"};
  std::vector<float> mic(16000), system(16000, 0.01f);
  // The sign changes with each sample, so the average is zero while the level is 0.2, twenty times
  // that of the computer's sound.
  for (std::size_t i = 0; i < mic.size(); ++i) mic[i] = i % 2 ? -0.2f : 0.2f;
  // The fake's format was read at the open (48 kHz stereo): three stereo frames give one sample.
  std::vector<float> mic48, system48;
  // Each value is written six times: three frames of two channels. 16,000 values become 48,000
  // frames, one second, and averaging them down gives each value back.
  for (float v : mic) mic48.insert(mic48.end(), 6, v);
  for (float v : system) system48.insert(system48.end(), 6, v);
  // The length is given in bytes, four for each float.
  ASSERT_TRUE(capture.deliver(CaptureSource::Microphone, mic48.data(), mic48.size() * 4));
  ASSERT_TRUE(capture.deliver(CaptureSource::SystemOutput, system48.data(), system48.size() * 4));

  EXPECT_TRUE(call("stop_recording").value.is_null());
  // The status and the indicator change with the stop itself, while the thread may still be
  // writing the last piece. Its end is waited for separately below.
  EXPECT_TRUE(call("recording_status").value.is_null());
  EXPECT_TRUE(indicator_off());
  auto finished = done();
  // One second is less than the piece length asked for, so this piece exists because the stop
  // writes out what was collected.
  EXPECT_EQ(finished.dump(), R"({"id":")" + id + R"(","chunks":1,"seconds":1.0})");
  auto chunk = events("audio-chunk").at(0).payload;
  EXPECT_EQ(chunk["path"], (dir.path / "recordings" / id / "chunk-0000.wav").string());
  // The microphone is louder than the computer for the whole second, which gives one span from 0.0
  // to 1.0.
  EXPECT_EQ(chunk["youSpoke"].dump(), "[[0.0,1.0]]");
  EXPECT_EQ(std::filesystem::file_size(chunk["path"].get<std::string>()), 44u + 32000u);
  EXPECT_FALSE(capture.running(CaptureSource::Microphone));
  EXPECT_TRUE(indicator_off());
}

TEST_F(Recorder, StopWithNothingRecordingResetsTheIndicatorAndTheTrayItemStops) {
  // The title is set by hand with no recording behind it, as if an old state had been left; the
  // stop must clear it all the same.
  tray.title = "\u25CF Rec";
  EXPECT_TRUE(call("stop_recording").value.is_null());
  EXPECT_TRUE(indicator_off());

  lib::handle_tray_menu(ctx, "meeting");  // idle: the meetings page
  ASSERT_EQ(events("navigate").size(), 1u);
  EXPECT_EQ(events("navigate")[0].payload, "meetings");

  ASSERT_TRUE(start(false, true).ok());
  lib::handle_tray_menu(ctx, "meeting");  // recording: stops it
  EXPECT_EQ(events("navigate").size(), 1u);
  // No sound was delivered, so no piece is written, but the end is still announced, with a count
  // of 0.
  EXPECT_EQ(done()["chunks"], 0);
  EXPECT_TRUE(indicator_off());
  EXPECT_TRUE(call("recording_status").value.is_null());
}

TEST_F(Recorder, ANewRecordingKeepsTheIndicatorWhenAnEarlierThreadEnds) {
  auto first = start(true, false);
  ASSERT_TRUE(first.ok());
  call("stop_recording");
  auto second = start(true, false);  // may start while the first thread still finishes
  ASSERT_TRUE(second.ok());
  EXPECT_NE(first.value, second.value);
  for (int i = 0; i < 400 && events("audio-done").empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The first recording's thread has now ended while the second one runs. If its end switched the
  // indicator off without checking whose session it is, the next line would fail.
  ASSERT_EQ(events("audio-done").at(0).payload["id"], first.value);
  EXPECT_TRUE(indicator_on());
  call("stop_recording");
  EXPECT_TRUE(indicator_off());
}

TEST_F(Recorder, AStartThatTimesOutSetsTheFlagSoALateThreadEndsAtOnce) {
  // The capture answers after the start has given up waiting.
  struct SlowCapture final : platform::AudioCapture {
    fake::FakeAudioCapture& inner;
    explicit SlowCapture(fake::FakeAudioCapture& c) : inner(c) {}
    platform::CaptureOpen open(CaptureSource s, platform::CaptureHandlers h) override {
      // Opening takes 300 ms, while the environment below lets a start wait for just 50 ms.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      return inner.open(s, std::move(h));
    }
  } slow(capture);
  platform.capture = &slow;
  audio::Env env{&host, &platform, [this](bool on) { lib::set_tray_recording(ctx, on); }, std::chrono::milliseconds(50)};
  // Called directly and not through the router, so that the environment with the short wait is
  // used.
  auto r = audio::start_recording(env, true, false, 60);
  EXPECT_EQ(r.error_text(), "Recording did not start. Check Permissions and try again.");
  EXPECT_TRUE(audio::recording_status(host).is_null());
  // The failed start gave no identifier, so only the end of the payload is compared. The wait in
  // `done` also keeps `slow`, a local object, alive until the late thread has announced its end.
  EXPECT_EQ(done().dump().find(R"("chunks":0,"seconds":0.0})") != std::string::npos, true);
  EXPECT_TRUE(indicator_off());
}

TEST_F(Recorder, IdentifiersStartedInOneMillisecondDiffer) {
  std::set<std::string> ids;
  // The starts follow each other quickly, so several can fall in the same millisecond. The set
  // keeps equal identifiers once, so 20 entries mean that no two were alike.
  for (int i = 0; i < 20; ++i) {
    auto r = start(true, false);
    ASSERT_TRUE(r.ok());
    ids.insert(r.value.get<std::string>());
    call("stop_recording");
  }
  EXPECT_EQ(ids.size(), 20u);
  // A folder that another program made with the next identifier is not taken.
  auto dirs = audio::recordings_dir(&folders);
  auto before = audio::new_recording_folder(std::get<std::filesystem::path>(dirs));
  // The number after "rec-" plus one is the identifier that would follow: after "rec-1000" it is
  // "rec-1001". Its folder is made here first, so the next call has to choose another.
  std::string next = "rec-" + std::to_string(std::stoull(std::get<audio::RecordingFolder>(before).id.substr(4)) + 1);
  std::filesystem::create_directory(dir.path / "recordings" / next);
  auto after = audio::new_recording_folder(std::get<std::filesystem::path>(dirs));
  EXPECT_NE(std::get<audio::RecordingFolder>(after).id, next);
}

TEST_F(Recorder, ClearingAnotherIdentifierKeepsTheSession) {
  auto r = start(true, false);
  ASSERT_TRUE(r.ok());
  audio::clear_session_if(host, "rec-0");
  // The running identifier with one more digit shows that the whole text is compared, not just its
  // beginning.
  audio::clear_session_if(host, r.value.get<std::string>() + "0");
  EXPECT_EQ(call("recording_status").value["id"], r.value);
}

TEST_F(Recorder, AtExitTheRunningRecordingWritesItsPieceInProgressAsAFinishedFile) {
  auto r = start(true, false, 60);
  ASSERT_TRUE(r.ok()) << r.error_text();
  const std::string id = r.value.get<std::string>();
  auto listed = call("recording_pieces", {{"id", id}});
  EXPECT_EQ(listed.value.dump(), R"({"active":true,"chunks":[]})");  // still being written

  // 96,000 floats are 48,000 stereo frames. After the conversion 16,000 samples remain, or 32,000
  // bytes in the piece.
  std::vector<float> mic48(16000 * 6, 0.25f);  // one second at the fake's 48 kHz stereo
  ASSERT_TRUE(capture.deliver(CaptureSource::Microphone, mic48.data(), mic48.size() * 4));
  auto asked = std::chrono::steady_clock::now();
  lib::finish_recordings_at_exit(ctx);
  // The piece length is 60 s, so a finish within one second shows that the exit ends the piece
  // early. The thread count of 0 shows that it also waited for the thread, without which the file
  // might be incomplete.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
  EXPECT_EQ(audio::running_threads(), 0);
  EXPECT_TRUE(call("recording_status").value.is_null());

  // The piece is whole on disk, header included, and listed for the page's next start.
  auto path = dir.path / "recordings" / id / "chunk-0000.wav";
  std::ifstream in(path, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_EQ(bytes.size(), 44u + 32000u);
  std::uint32_t riff = 0, data = 0;
  // The RIFF size stands at byte 4 and the data size at byte 40. Both must be filled in, as they
  // are the last thing a writer knows.
  std::memcpy(&riff, bytes.data() + 4, 4);
  std::memcpy(&data, bytes.data() + 40, 4);
  EXPECT_EQ(riff, 36u + 32000u);
  EXPECT_EQ(data, 32000u);
  EXPECT_EQ(call("recording_pieces", {{"id", id}}).value.dump(),
            R"({"active":false,"chunks":[{"index":0,"path":")" + path.string() + R"(","seconds":1.0}]})");

  // With nothing recording the step returns at once.
  asked = std::chrono::steady_clock::now();
  lib::finish_recordings_at_exit(ctx);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(500));
}

}  // namespace
