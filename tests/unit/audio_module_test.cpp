// The audio module: the unit tests link its code in; a program without it gets a sentence.
#include <gtest/gtest.h>

#include "audio/media/media.hpp"
#include "audio/module.hpp"

namespace {

// Every test of this program decodes and captures through the linked module's code.
const bool linked = [] {
  audio::use_linked_module(audio::media::module_table());
  return true;
}();

TEST(AudioModule, TheLinkedTableIsTheOneGiven) {
  ASSERT_TRUE(linked);
  auto module = audio::audio_module();
  ASSERT_TRUE(std::holds_alternative<const audio::AudioModule*>(module));
  EXPECT_EQ(std::get<const audio::AudioModule*>(module), lettrick_audio_module());
  EXPECT_EQ(lettrick_audio_module()->version, audio::kModuleVersion);
}

}  // namespace
