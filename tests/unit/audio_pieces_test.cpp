// Writing one piece of a recording: half a second (8,000 samples at 16 kHz) is the shortest kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "audio/pieces.hpp"
#include "temp_dir.hpp"

namespace {

// Each case writes a constant sound into an empty folder of its own and checks both the returned
// piece and the file. Below 8,000 samples there is no piece, no file and no error text, so a
// caller has to tell a skipped piece from a failed one by the text.
TEST(AudioPieces, HalfASecondIsWrittenOneSampleLessIsNot) {
  const struct {
    std::size_t samples;
    bool written;
  } cases[] = {{0, false}, {1, false}, {7999, false}, {8000, true}, {8001, true}, {16000, true}};
  for (const auto& c : cases) {
    fake::TempDir dir;
    std::string error;
    const std::vector<float> samples(c.samples, 0.25f);
    const auto piece = audio::write_piece("rec-1", dir.path, 2, samples, {{0.0f, 0.25f}}, error);
    const auto path = dir.path / "chunk-0002.wav";
    EXPECT_EQ(piece.has_value(), c.written) << c.samples;
    EXPECT_EQ(std::filesystem::exists(path), c.written) << c.samples;
    EXPECT_EQ(error, "") << c.samples;
    if (!piece) continue;
    EXPECT_EQ(piece->id, "rec-1");
    EXPECT_EQ(piece->index, 2u);
    EXPECT_EQ(piece->path, path.string());
    EXPECT_FLOAT_EQ(piece->seconds, static_cast<float>(c.samples) / 16000.0f);
    ASSERT_EQ(piece->you_spoke.size(), 1u);
    // A 44-byte header and two bytes a sample: 8,000 samples give 16,044 bytes.
    EXPECT_EQ(std::filesystem::file_size(path), 44 + 2 * c.samples) << c.samples;
  }
}

}  // namespace
