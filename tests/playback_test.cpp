// Whole conversions: which samples the loop makes, and their values.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/memory_io.h"
#include "formats/wave.h"

namespace tinkra::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes repeat(std::uint8_t value, std::size_t n) { return Bytes(n, value); }
Bytes slice(const Bytes& b, std::size_t from, std::size_t to) {
  return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(to));
}
Bytes join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(Playback, SingleVoiceWorkedExample) {
  // C8 at tempo 150, octave 5: half period 3424 ticks, 715909 ticks long,
  // 162 ticks a sample. Samples 1 to 21 stay below the half period; sample 22
  // passes it and flips the wave.
  ConversionResult c = convert_text("T150O5C8\n");
  ASSERT_TRUE(c.completed);
  EXPECT_EQ(c.sample_count, 4420u);  // ceil(715909 / 162)
  Bytes s = c.samples();
  EXPECT_EQ(slice(s, 0, 22), join({repeat(144, 21), repeat(112, 1)}));
  EXPECT_EQ(c.file.size(), 44u + 4420u);
}

TEST(Playback, TwoVoicesLineUpAndTheLineEndsWithTheLongest) {
  // Channel 0 (T150) runs out after 4420 samples, channel 1 (E8 at T120,
  // 894886 ticks) after 5524; then every channel is done and the line ends.
  ConversionResult c = convert_text("T150O5C8,E8\n");
  EXPECT_EQ(c.sample_count, 5524u);
  Bytes s = c.samples();
  // From sample 4421 on only channel 1 sounds: +-16 around 128.
  for (std::size_t i = 4420; i < s.size(); ++i) {
    ASSERT_TRUE(s[i] == 144 || s[i] == 112) << i;
  }
}

TEST(Playback, AShortVoiceFallsSilentUntilTheLineIsDone) {
  // C2 = 3579545 ticks: 22096 samples, leaving -7; C4 is silent in its
  // second half. The next line starts from the end of the half note.
  ConversionResult c = convert_text("C2,C4\nC4\n");
  const std::uint32_t first = 22096;   // ceil(3579545 / 162)
  const std::uint32_t second = 11048;  // ceil((1789772 - 7) / 162)
  EXPECT_EQ(c.sample_count, first + second);
  ConversionResult alone = convert_text("C2\n");
  // After C4 of the second channel ends, only the first channel sounds.
  EXPECT_EQ(slice(c.samples(), 11049, first), slice(alone.samples(), 11049, first));
}

TEST(Playback, NotesContinueTheWaveAndRestsFreezeIt) {
  // At tempo 120 an eighth is 894886 ticks: 5524 samples, 2 ticks owed each
  // time, so two eighths are exactly one quarter (1789772 ticks, 11048).
  Bytes quarter = convert_text("C4\n").samples();
  ASSERT_EQ(quarter.size(), 11048u);
  EXPECT_EQ(convert_text("C8C8\n").samples(), quarter);
  EXPECT_EQ(convert_text("C8R8C8\n").samples(),
            join({slice(quarter, 0, 5524), repeat(128, 5524),
                  slice(quarter, 5524, 11048)}));
  // Volume 0 adds nothing but the wave runs on.
  EXPECT_EQ(convert_text("V0C8V8C8\n").samples(),
            join({repeat(128, 5524), slice(quarter, 5524, 11048)}));
  // The same across lines.
  EXPECT_EQ(convert_text("C8\nC8\n").samples(), quarter);
}

TEST(Playback, SixLoudVoicesClipAtBothEnds) {
  ConversionResult c =
      convert_text("V15C,V15C,V15C,V15C,V15C,V15C\n");
  Bytes s = c.samples();
  ASSERT_FALSE(s.empty());
  EXPECT_EQ(s[0], 255);  // +180 clipped to +127
  bool low = false;
  for (std::uint8_t b : s) {
    ASSERT_TRUE(b == 255 || b == 1) << int(b);
    low = low || b == 1;  // -180 clipped to -127
  }
  EXPECT_TRUE(low);
}

TEST(Playback, ScoresWithoutSoundMakeNoSample) {
  for (const std::string score :
       {"", "\n\n\n", "; comment\n  ;x\n", "T150O5\n", "T150,V3,L8\nK2\n",
        "\x1a" "C4\n"}) {
    ConversionResult c = convert_text(score);
    EXPECT_TRUE(c.completed);
    EXPECT_EQ(c.file.size(), 44u) << score;
    WavHeader h = make_wav_header(0, 22050);
    EXPECT_EQ(c.file, Bytes(h.begin(), h.end()));
  }
}

TEST(Playback, SettingsCarryIntoTheNextLine) {
  EXPECT_EQ(convert_text("T150O5\nC8\n").samples(),
            convert_text("T150O5C8\n").samples());
}

TEST(Playback, HighNoteAtALowRateFlipsOnceOrTwicePerSample) {
  // 8000 Hz: 447 ticks a sample against a half period of 224.
  ConversionResult fast = convert_text("O8B\n", 8000);
  ConversionResult plain = convert_text("O8B\n", 8000, false, Rendering::plain);
  EXPECT_EQ(fast.file, plain.file);
  // Sample 1: phase 447, one flip, 223 left. Then 670 gives two flips and one
  // tick less each sample, until phase 1 + 447 = 448 flips only once.
  Bytes s = fast.samples();
  EXPECT_EQ(slice(s, 0, 447), join({repeat(112, 223), repeat(144, 224)}));
}

TEST(Playback, NotesShorterThanASampleMakeNoSampleOfTheirOwn) {
  // At 1 Hz a sample is 3579545 ticks and C255 at tempo 255 lasts 13211:
  // each note owes almost a whole sample, and the short notes chain.
  ConversionResult fast = convert_text("T255C255C255C255,C1\n", 1);
  ConversionResult plain =
      convert_text("T255C255C255C255,C1\n", 1, false, Rendering::plain);
  EXPECT_EQ(fast.file, plain.file);
  EXPECT_EQ(fast.console, plain.console);
  EXPECT_EQ(fast.sample_count, 2u);  // ceil(7159090 / 3579545)
}

}  // namespace
}  // namespace tinkra::testing
