// Each voice on its own: muting, solo and stems, in both renderings.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/memory_io.h"
#include "support/process.h"

namespace tinkra::testing {
namespace {

// Four voices; in the second score voices 2 and 4 play the same at volume 0,
// which is what leaving them out of the mix must sound like.
const std::string kScore =
    "T140 O4 L8 C E G >C <G E C4 , O3 V10 C2 G2 , O5 V6 E4 R4 G4 E4 , O2 V12 C1\n"
    "O4 L16 C D E F G A B >C , O3 F1 , O5 A2 F2 , O2 F1\n";
// V0 stands in the first line alone. The second line sets no volume, so voices 2 and 4 stay silent
// there because a voice keeps its volume from line to line. Notes and lengths match kScore, which
// keeps the sample counts equal.
const std::string kVoices2And4AtV0 =
    "T140 O4 L8 C E G >C <G E C4 , O3 V0 C2 G2 , O5 V6 E4 R4 G4 E4 , O2 V0 C1\n"
    "O4 L16 C D E F G A B >C , O3 F1 , O5 A2 F2 , O2 F1\n";
// The same score with V0 for voices 1, 2 and 4, so that voice 3 is the one left sounding.
const std::string kOnlyVoice3 =
    "T140 O4 L8 V0 C E G >C <G E C4 , O3 V0 C2 G2 , O5 V6 E4 R4 G4 E4 , O2 V0 C1\n"
    "O4 L16 C D E F G A B >C , O3 F1 , O5 A2 F2 , O2 F1\n";

// In muted, bit v - 1 stands for voice v: 0b1010 has bits 1 and 3 set and leaves out voices 2 and
// 4.
ConvertOptions options(Rendering rendering, std::uint8_t muted) {
  ConvertOptions o;
  o.rendering = rendering;
  o.muted_voices = muted;
  return o;
}

TEST(Voices, MutedVoicesAreAbsentAndSoloVoicesPresentSampleBySample) {
  for (Rendering r : {Rendering::exact, Rendering::band_limited}) {
    ConversionResult muted = convert_text(kScore, options(r, 0b1010));
    ConversionResult silent = convert_text(kVoices2And4AtV0, options(r, 0));
    ASSERT_TRUE(muted.completed);
    EXPECT_EQ(muted.samples(), silent.samples());
    // --solo=3 leaves out every other voice.
    ConversionResult solo = convert_text(kScore, options(r, 0b111011));
    // Bit 2 is the one clear bit among the six of the solo mask 0b111011, which leaves voice 3.
    // The top two bits are for voices this score does not use.
    ConversionResult alone = convert_text(kOnlyVoice3, options(r, 0));
    EXPECT_EQ(solo.samples(), alone.samples());
    // The timing is the whole score's either way.
    EXPECT_EQ(muted.sample_count, convert_text(kScore, options(r, 0)).sample_count);
  }
}

// Reads samples from byte 44 to the end of the string, so it expects a file with the 44-byte
// header and nothing behind the data. Values come back centred on zero: an 8-bit 128 gives 0, and
// the 16-bit bytes 00 80 give -32768. The casts to unsigned char keep a byte of 80 or more from
// spreading its sign over the other byte.
std::vector<int> levels(const std::string& wav, int bits) {
  std::vector<int> out;
  for (std::size_t i = 44; i + (bits / 8) <= wav.size(); i += bits / 8) {
    if (bits == 8) {
      out.push_back(static_cast<unsigned char>(wav[i]) - 128);
    } else {
      out.push_back(static_cast<std::int16_t>(
          static_cast<unsigned char>(wav[i]) | static_cast<unsigned char>(wav[i + 1]) << 8));
    }
  }
  return out;
}

TEST(Voices, StemsAddUpToTheMix) {
  struct Case {
    std::vector<std::string> options;
    int bits;
    int tolerance;  // per sample: each band-limited voice is rounded alone
  };
  // The default 8-bit rendering must add up exactly; the 16-bit one may differ by up to 4 steps.
  for (const Case& c : std::vector<Case>{{{}, 8, 0}, {{"--band-limited"}, 16, 4}}) {
    TempDir dir;
    dir.write("song.mml", kScore);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--stems", "--quiet", "song.mml"});
    RunResult r = run_tinkra_in(dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    // The score has four voices, so there must be no stem for a fifth or sixth. Digits and
    // capitals sort before small letters, which puts the stems first and the score last.
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"song.1.WAV", "song.2.WAV", "song.3.WAV",
                                                    "song.4.WAV", "song.WAV", "song.mml"}));
    std::vector<int> mix = levels(dir.read("song.WAV"), c.bits);
    std::vector<int> sum(mix.size(), 0);
    for (int v = 1; v <= 4; ++v) {
      std::vector<int> stem = levels(dir.read("song." + std::to_string(v) + ".WAV"), c.bits);
      // The loop below indexes the stem by the mix's length, so unequal lengths have to end the
      // test here.
      ASSERT_EQ(stem.size(), mix.size());
      for (std::size_t i = 0; i < mix.size(); ++i) sum[i] += stem[i];
    }
    int worst = 0;
    // The largest difference is kept and checked once, so a bad mix gives one failure and not one
    // for each sample.
    for (std::size_t i = 0; i < mix.size(); ++i) worst = std::max(worst, std::abs(sum[i] - mix[i]));
    EXPECT_LE(worst, c.tolerance) << c.bits;
  }
}

// With --pan the mix has two channels and the stems one each: the left
// side holds the voices placed there, the right the others.
TEST(Voices, PannedStemsStayMonoAndAddUpToEachSide) {
  TempDir dir;
  dir.write("song.mml", kScore);
  RunResult r = run_tinkra_in(
      dir, {"--band-limited", "--pan=-100,100,-100,+100", "--stems", "--quiet", "song.mml"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<int> mix = levels(dir.read("song.WAV"), 16);
  std::vector<std::vector<int>> stems;
  for (int v = 1; v <= 4; ++v) stems.push_back(levels(dir.read("song." + std::to_string(v) + ".WAV"), 16));
  // The mix interleaves its sides: frame i has its left sample at 2 * i and its right one at 2 * i
  // + 1, hence twice as many values as a stem.
  ASSERT_EQ(mix.size(), 2 * stems[0].size());
  int worst = 0;
  for (std::size_t i = 0; i < stems[0].size(); ++i) {
    // The pan list puts voices 1 and 3 on the left and 2 and 4 on the right; stems count from 0,
    // so the left side is stems[0] + stems[2].
    worst = std::max(worst, std::abs(mix[2 * i] - stems[0][i] - stems[2][i]));
    worst = std::max(worst, std::abs(mix[2 * i + 1] - stems[1][i] - stems[3][i]));
  }
  EXPECT_LE(worst, 4);
}

TEST(Voices, AStemThatCannotBeWrittenLeavesNoneOfTheNewFiles) {
  TempDir dir;
  dir.write("song.mml", kScore);
  dir.write("song.WAV", "old mix");
  dir.write("song.1.WAV", "old stem");
  ASSERT_EQ(mkdir(dir.file("song.3.WAV").c_str(), 0700), 0);  // cannot be replaced
  RunResult r = run_tinkra_in(dir, {"--stems", "--quiet", "song.mml"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "file \"song.3.WAV\" open error.\n");
  EXPECT_EQ(dir.read("song.WAV"), "old mix");
  EXPECT_EQ(dir.read("song.1.WAV"), "old stem");
  // song.2.WAV and song.4.WAV must be missing too: one blocked stem holds back the stems that
  // could have been written.
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"song.1.WAV", "song.3.WAV", "song.WAV",
                                                  "song.mml"}));
}

// The stem number goes before an extension, as in m.1.wav, and at the end of a name without one,
// as in mix.1. The leading dot of .hidden starts no extension, and neither does the dot in the
// directory name a.d. The score has two voices, so each run adds three files.
TEST(Voices, StemNamesFollowTheOutputName) {
  TempDir dir;
  dir.write("song.mml", "C,D\n");
  ASSERT_EQ(mkdir(dir.file("a.d").c_str(), 0700), 0);
  ASSERT_EQ(run_tinkra_in(dir, {"--stems", "song.mml", "a.d/mix"}).status, 0);
  ASSERT_EQ(run_tinkra_in(dir, {"--stems", "song.mml", "a.d/.hidden"}).status, 0);
  ASSERT_EQ(run_tinkra_in(dir, {"--stems", "song.mml", "a.d/m.wav"}).status, 0);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.file("a.d"))) {
    names.push_back(e.path().filename().string());
  }
  // A directory iterator gives its entries in no set order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", ".hidden.1", ".hidden.2", "m.1.wav",
                                             "m.2.wav", "m.wav", "mix", "mix.1", "mix.2"}));
}

}  // namespace
}  // namespace tinkra::testing
