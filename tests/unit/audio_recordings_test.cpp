// Reading pieces back, removing recordings and the speech runtime probe, on a real folder tree.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "audio/recordings.hpp"
#include "audio/wav.hpp"
#include "platform/fake/services.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

// Works on real files below a temporary folder. The recordings folder is named here but not made,
// so the tests can tell which calls create it.
struct Recordings : ::testing::Test {
  fake::TempDir dir;
  fake::FakeFolders folders;
  fs::path root;
  fs::path start_folder = fs::current_path();
  // Leaves the temporary folder before `dir` is destroyed, as the body runs ahead of the members'
  // destructors.
  ~Recordings() override { fs::current_path(start_folder); }
  Recordings() {
    folders.data = dir.path / "app";
    root = dir.path / "app" / "recordings";
  }
  void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  // Turns both outcomes into one text. The prefix "bytes:" keeps a file's content from being
  // mistaken for an error sentence.
  std::string read(const std::string& path) {
    auto r = audio::read_chunk(&folders, path);
    return r.kind == shell::Reply::Kind::Bytes ? "bytes:" + r.data : r.error_text();
  }
};

TEST_F(Recordings, ReadChunkServesOnlyRegularFilesInsideTheFolder) {
  EXPECT_EQ(read(""), "Recording not found");
  EXPECT_TRUE(fs::is_directory(root));  // made on demand, also for a refused path
  write(root / "rec-1" / "chunk-0000.wav", "RIFF-piece");
  // This folder's name begins with that of the real one, so a plain comparison of the path's text
  // would take it for a part of it.
  write(dir.path / "app" / "recordings-x" / "chunk-0000.wav", "sibling");
  write(dir.path / "outside.wav", "outside");
  fs::create_symlink(dir.path / "outside.wav", root / "rec-1" / "link.wav");
  fs::create_directory_symlink(dir.path, root / "rec-1" / "up");
  // Opening a FIFO for reading blocks until a writer comes, so it has to be refused by its type
  // before it is opened.
  ASSERT_EQ(::mkfifo((root / "rec-1" / "fifo.wav").c_str(), 0600), 0);
  const std::pair<fs::path, std::string> cases[] = {
      {root / "rec-1" / "chunk-0000.wav", "bytes:RIFF-piece"},
      {root / "rec-1" / ".." / "rec-1" / "./chunk-0000.wav", "bytes:RIFF-piece"},
      {root / "rec-1" / "chunk-0001.wav", "Recording not found"},
      {root / ".." / "recordings-x" / "chunk-0000.wav", "Not a Lettrick recording"},
      {root / ".." / ".." / "outside.wav", "Not a Lettrick recording"},
      {root / "rec-1" / "link.wav", "Not a Lettrick recording"},
      {root / "rec-1" / "up" / "outside.wav", "Not a Lettrick recording"},
      {root / "rec-1" / "fifo.wav", "Not a Lettrick recording"},
      {root, "Is a directory"},
      {root / "rec-1", "Is a directory"},
  };
  // A path with ".." that ends inside the folder is served, while one that leads out, by ".." or
  // by a link, is refused. The place it resolves to decides, not how it is written.
  for (const auto& [path, expected] : cases) EXPECT_EQ(read(path.string()), expected) << path;

  fs::current_path(root / "rec-1");  // a relative path is taken from the current folder
  EXPECT_EQ(read("chunk-0000.wav"), "bytes:RIFF-piece");
  fs::current_path(start_folder);

  folders.data.reset();
  EXPECT_EQ(read((root / "rec-1" / "chunk-0000.wav").string()), platform::kNoHomeFolder);
}

TEST_F(Recordings, DeleteRecordingChecksTheIdentifierAndNeverFollowsLinks) {
  for (const char* bad : {"rec-../x", "rec-a/b", "rec-a\\b", "rec-1.5", "REC-1", "", "rec", "x-rec-1"}) {
    EXPECT_EQ(audio::delete_recording(&folders, bad).error_text(), "Not a Lettrick recording") << bad;
    EXPECT_FALSE(fs::exists(root)) << "a refused identifier creates nothing";
  }
  // The bare prefix passes the check. Unlike a refused identifier, an accepted one makes the
  // recordings folder, and a recording that does not exist is no error.
  EXPECT_TRUE(audio::delete_recording(&folders, "rec-").value.is_null());
  EXPECT_TRUE(fs::is_directory(root));
  EXPECT_TRUE(audio::delete_recording(&folders, "rec-404").value.is_null());

  write(root / "rec-1" / "chunk-0000.wav", "piece");
  write(dir.path / "keep" / "precious.wav", "keep");
  // One link lies inside a recording and the other stands in place of one. In both cases the link
  // must go and its target must stay.
  fs::create_directory_symlink(dir.path / "keep", root / "rec-1" / "link");
  fs::create_directory_symlink(dir.path / "keep", root / "rec-2");
  auto r = audio::delete_recording(&folders, "rec-1");
  EXPECT_TRUE(r.ok() && r.value.is_null()) << r.error_text();
  EXPECT_FALSE(fs::exists(root / "rec-1"));
  EXPECT_TRUE(audio::delete_recording(&folders, "rec-2").value.is_null());
  // `symlink_status` looks at the link itself. A plain `exists` follows links and so would miss a
  // link left behind with its target gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / "rec-2")));
  EXPECT_TRUE(fs::exists(dir.path / "keep" / "precious.wav"));
  EXPECT_TRUE(audio::delete_recording(&folders, "rec-1").value.is_null());  // a second time
}

TEST_F(Recordings, SpeechRuntimeProbe) {
  fake::FakeProcesses processes;
  const std::string hint = "Install whisper.cpp and place a Whisper model in Lettrick\u2019s local models folder.";
  auto models = dir.path / "app" / "models";
  auto probe = [&] { return audio::detect_local_whisper(&folders, processes); };

  EXPECT_EQ(probe().dump(), R"({"runtimePath":null,"modelPath":null,"ready":false,"installHint":")" +
                                shell::Json(hint).get<std::string>() + R"("})");
  // Both names are looked up, "whisper-cli" first. That order decides below, when both are
  // installed.
  EXPECT_EQ(processes.lookups, (std::vector<std::string>{"whisper-cli", "whisper.cpp"}));

  write(models / "ggml-small.bin", "m");
  write(models / "ggml-tiny.bin", "m");
  fs::create_directories(models / "ggml-base.bin");  // a folder is no model
  auto only_model = probe();
  EXPECT_EQ(only_model["modelPath"], (models / "ggml-small.bin").string());
  // A model alone is not enough: "ready" needs a runtime as well.
  EXPECT_EQ(only_model["ready"], false);

  processes.installed["whisper.cpp"] = "/opt/bin/whisper.cpp";
  EXPECT_EQ(probe()["runtimePath"], "/opt/bin/whisper.cpp");
  processes.installed["whisper-cli"] = "/usr/bin/whisper-cli";
  // With the first choice gone, the other model file is found at the next probe, so nothing is
  // remembered between calls.
  fs::remove(models / "ggml-small.bin");
  auto ready = probe();
  EXPECT_EQ(ready["runtimePath"], "/usr/bin/whisper-cli");
  EXPECT_EQ(ready["modelPath"], (models / "ggml-tiny.bin").string());
  EXPECT_EQ(ready["ready"], true);
  EXPECT_EQ(ready["installHint"], hint);

  folders.data.reset();  // no data folder: the current folder's models
  fs::current_path(dir.path / "app");
  EXPECT_EQ(probe()["modelPath"], "./models/ggml-tiny.bin");
  fs::current_path(start_folder);
}

}  // namespace

namespace {

// A finished piece of `samples` copies of one value, and the same with sizes left at 0 (a writer
// killed between its header and its end).
std::string piece_bytes(std::size_t samples, bool finished) {
  fake::TempDir d;
  auto path = d.path / "p.wav";
  EXPECT_EQ(audio::write_wav(path, std::vector<float>(samples, 0.5f)), "");
  std::ifstream in(path, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Bytes 4 to 7 hold the RIFF size and bytes 40 to 43 the data size; the rest of the header and
  // the samples stay as written.
  if (!finished) std::fill(bytes.begin() + 4, bytes.begin() + 8, '\0'), std::fill(bytes.begin() + 40, bytes.begin() + 44, '\0');
  return bytes;
}

TEST_F(Recordings, APieceLeftWithZeroSizesReadsBackWithTheSizesItsLengthGives) {
  const std::string whole = piece_bytes(16000, true);
  write(root / "rec-1" / "chunk-0000.wav", piece_bytes(16000, false));
  // The reply carries the sizes worked out from the file's length: 32,000 bytes of data and 32,036
  // for RIFF. It equals the finished piece byte for byte.
  EXPECT_EQ(read((root / "rec-1" / "chunk-0000.wav").string()), "bytes:" + whole);
  // Cut off in the middle of a sample: the odd byte is not counted.
  write(root / "rec-1" / "chunk-0001.wav", piece_bytes(16000, false) + "x");
  // The extra byte is still delivered, but the data size stays 32,000, as half a sample is not
  // sound.
  EXPECT_EQ(read((root / "rec-1" / "chunk-0001.wav").string()), "bytes:" + whole + "x");
  // Other files pass unchanged.
  std::string other = whole;
  // Byte 22 is the low byte of the channel count. With 2 there the header no longer matches a
  // piece, so its zero data size is handed over as it is.
  other[22] = 2;  // two channels: not one of ours
  std::fill(other.begin() + 40, other.begin() + 44, '\0');
  write(root / "rec-1" / "other.wav", other);
  EXPECT_EQ(read((root / "rec-1" / "other.wav").string()), "bytes:" + other);
}

TEST_F(Recordings, PiecesOnDiskAreListedByIndexWhateverTheirHeaderSays) {
  // Exactly half a second, and its header says 0. It is listed with 0.5 s because the length is
  // taken from the file's size: 16,000 bytes at 32,000 a second.
  write(root / "rec-7" / "chunk-0002.wav", piece_bytes(8000, false));
  write(root / "rec-7" / "chunk-0000.wav", piece_bytes(32000, true));
  // Above 9999 an index simply takes more digits. Below that it is padded to exactly four, which
  // is why "chunk-01" and "chunk-00001" are left out.
  write(root / "rec-7" / "chunk-10000.wav", piece_bytes(16000, true));
  write(root / "rec-7" / "chunk-0003.wav", piece_bytes(7999, true));  // under half a second
  write(root / "rec-7" / "chunk-01.wav", piece_bytes(16000, true));   // not a piece's name
  write(root / "rec-7" / "chunk-00001.wav", piece_bytes(16000, true));
  write(root / "rec-7" / "converted.wav", piece_bytes(16000, true));
  // The link has a valid name and points to a valid piece, yet it is not listed.
  fs::create_symlink(root / "rec-7" / "chunk-0000.wav", root / "rec-7" / "chunk-0004.wav");
  auto r = audio::recording_pieces(&folders, "rec-7");
  ASSERT_TRUE(r.ok()) << r.error_text();
  const std::string p = (root / "rec-7").string();
  EXPECT_EQ(r.value.dump(), R"([{"index":0,"path":")" + p + R"(/chunk-0000.wav","seconds":2.0},)"
                            R"({"index":2,"path":")" + p + R"(/chunk-0002.wav","seconds":0.5},)"
                            R"({"index":10000,"path":")" + p + R"(/chunk-10000.wav","seconds":1.0}])");
  // A well-formed identifier without a folder gives an empty list, not an error; a malformed one
  // is refused.
  EXPECT_EQ(audio::recording_pieces(&folders, "rec-8").value, shell::Json::array());
  for (const char* bad : {"rec-7/..", "REC-7", "x"})
    EXPECT_EQ(audio::recording_pieces(&folders, bad).error_text(), "Not a Lettrick recording") << bad;
}

}  // namespace
