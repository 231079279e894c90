// Two channels: each voice placed from left to right with equal-power
// gains, the voices of one place rendered together, the stems mono.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/open_score.h"
#include "engine/option_table.h"
#include "support/memory_io.h"

namespace tinkra::testing {
namespace {

// Voice 1 a melody, voice 2 a bass, voice 3 a loud chord tone: enough to
// clip at 8 bits with a gain.
const std::string kScore = "T150V12L8CDEG>C<GEC,V9O2C4G4C4G4,V15O4E2G2\n";

ConvertOptions panned(std::array<std::int8_t, CHANNEL_COUNT> places, std::uint8_t bits = 16) {
  ConvertOptions options = band_limited(22050, bits);
  options.stereo = true;
  options.pan = places;
  return options;
}

// Sample `n` of `channel` (of `channels`) in a WAVE file's data, signed.
std::int32_t sample(const std::vector<std::uint8_t>& data, unsigned bits, unsigned channels,
                    std::size_t n, unsigned channel) {
  const unsigned width = bits / 8;
  const std::size_t at = (n * channels + channel) * width;
  if (width == 1) return data[at] - 128;
  std::uint32_t u = 0;
  for (unsigned b = 0; b < width; ++b) u |= std::uint32_t{data[at + b]} << (8 * b);
  const unsigned top = 32 - bits;
  return static_cast<std::int32_t>(u << top) >> top;
}

std::uint16_t u16_at(const std::vector<std::uint8_t>& file, std::size_t at) {
  return static_cast<std::uint16_t>(file[at] | file[at + 1] << 8);
}

TEST(Pan, GainsAreEqualPowerFromLeftToRight) {
  EXPECT_EQ(pan_gains(PAN_LEFT).left, 65536u);
  EXPECT_EQ(pan_gains(PAN_LEFT).right, 0u);
  EXPECT_EQ(pan_gains(PAN_RIGHT).left, 0u);
  EXPECT_EQ(pan_gains(PAN_RIGHT).right, 65536u);
  EXPECT_EQ(pan_gains(0).left, pan_gains(0).right);
  EXPECT_NEAR(pan_gains(0).left / 65536.0, std::sqrt(0.5), 1e-5);  // 3 dB down
  for (int place = PAN_LEFT; place <= PAN_RIGHT; ++place) {
    const double l = pan_gains(place).left / 65536.0;
    const double r = pan_gains(place).right / 65536.0;
    EXPECT_NEAR(l * l + r * r, 1.0, 1e-4) << place;
    // Mirror places swap the sides; the gains move one way only.
    EXPECT_EQ(pan_gains(place).left, pan_gains(-place).right) << place;
    if (place > PAN_LEFT) {
      EXPECT_LE(pan_gains(place).left, pan_gains(place - 1).left);
    }
  }
}

// A voice at -100 plays on the left exactly as in the mono mix and not at
// all on the right, through every width, the gain, the fade and a loop.
TEST(Pan, AVoiceAtTheLeftIsTheMonoSoundOnTheLeftAndSilentOnTheRight) {
  struct Case {
    std::uint8_t bits;
    std::int32_t gain;
    std::uint32_t fade_ms;
    std::uint32_t loops;
  };
  for (const Case c : {Case{16, 0, 0, 1}, Case{8, 900, 0, 1}, Case{24, -350, 300, 1},
                       Case{16, 0, 250, 2}}) {
    ConvertOptions mono = band_limited(22050, c.bits);
    mono.muted_voices = 0b110;  // voice 1 alone
    mono.gain_centibels = c.gain;
    mono.fade_ms = c.fade_ms;
    mono.loops = c.loops;
    if (c.loops > 1) mono.loop_from = LOOP_FROM_FIRST_PLAYING_LINE;
    ConvertOptions stereo = mono;
    stereo.stereo = true;
    stereo.pan = {-100, 0, 0, 0, 0, 0};
    const ConversionResult one = convert_text(kScore, mono);
    const ConversionResult two = convert_text(kScore, stereo);
    ASSERT_TRUE(one.completed);
    ASSERT_TRUE(two.completed);
    EXPECT_EQ(one.sample_count, two.sample_count);
    const auto a = one.samples();
    const auto b = two.samples();
    ASSERT_EQ(b.size(), 2 * a.size()) << int(c.bits);
    std::size_t differ = 0;
    std::size_t heard_right = 0;
    for (std::size_t n = 0; n < one.sample_count; ++n) {
      differ += sample(b, c.bits, 2, n, 0) != sample(a, c.bits, 1, n, 0);
      heard_right += sample(b, c.bits, 2, n, 1) != 0;
    }
    EXPECT_EQ(differ, 0u) << int(c.bits);
    EXPECT_EQ(heard_right, 0u) << int(c.bits);
    // The clip warning counts the same samples.
    EXPECT_EQ(one.console.find("clipped") == std::string::npos,
              two.console.find("clipped") == std::string::npos);
  }
}

// Voices at the two sides are each the mono sound of themselves alone; a
// voice in the middle is on both sides at 1/sqrt(2), and the voices left
// out of the list stand there.
TEST(Pan, EachSideHoldsItsVoicesAndTheMiddleIsThreeDecibelsDown) {
  ConvertOptions alone = band_limited(22050, 24);
  alone.muted_voices = 0b110;
  const auto first = convert_text(kScore, alone).samples();
  alone.muted_voices = 0b101;
  const auto second = convert_text(kScore, alone).samples();
  alone.muted_voices = 0b011;
  const auto third = convert_text(kScore, alone).samples();
  // Voice 3 is not named: it stands in the middle.
  const ConversionResult both = convert_text(kScore, panned({-100, 100}, 24));
  ASSERT_TRUE(both.completed);
  const auto b = both.samples();
  ASSERT_EQ(b.size(), 2 * first.size());
  const double middle = std::sqrt(0.5);
  double worst = 0;
  for (std::size_t n = 0; n < both.sample_count; ++n) {
    const double centre = middle * sample(third, 24, 1, n, 0);
    worst = std::max(worst, std::abs(sample(b, 24, 2, n, 0) - (sample(first, 24, 1, n, 0) + centre)));
    worst = std::max(worst, std::abs(sample(b, 24, 2, n, 1) - (sample(second, 24, 1, n, 0) + centre)));
  }
  // Within the rounding of the three files.
  EXPECT_LE(worst, 2.0);
}

TEST(Pan, TheFileSaysTwoChannels) {
  for (std::uint8_t bits : {8, 16, 24}) {
    const ConversionResult r = convert_text(kScore, panned({-50, 50, 0, 0, -25, 25}, bits));
    ASSERT_TRUE(r.completed);
    const unsigned block = bits / 8 * 2;
    EXPECT_EQ(u16_at(r.file, 22), 2) << int(bits);
    EXPECT_EQ(u16_at(r.file, 32), block) << int(bits);
    EXPECT_EQ(u16_at(r.file, 24) * block, u16_at(r.file, 28) | u16_at(r.file, 30) << 16);
    EXPECT_EQ(r.samples().size(), std::size_t{r.sample_count} * block);
    if (bits == 24) {
      EXPECT_EQ(r.file[40], 0x3);  // front left and right
    }
  }
}

TEST(Pan, StemsStayMonoAndTheMixIsTheSameWithThem) {
  const ConvertOptions options = panned({-100, 60});
  const ConversionResult alone = convert_text(kScore, options);
  for (bool seekable : {true, false}) {
    MemorySource source(kScore);
    MemorySink mix(-1, seekable);
    std::vector<MemorySink> stems;
    stems.emplace_back(-1, seekable);
    stems.emplace_back(-1, seekable);
    const std::vector<StemOutput> outputs = {{0, &stems[0]}, {1, &stems[1]}};
    CapturedMessages messages;
    const ConvertResult r = convert_each(options, source, mix, outputs, messages);
    ASSERT_TRUE(r.completed);
    EXPECT_EQ(mix.bytes(), alone.file);
    ConvertOptions mono = band_limited(22050);
    mono.muted_voices = 0b111110;
    EXPECT_EQ(stems[0].bytes(), convert_text(kScore, mono).file);
    EXPECT_EQ(u16_at(stems[1].bytes(), 22), 1);
    EXPECT_EQ(stems[1].bytes().size(), 44 + alone.samples().size() / 2);
  }
}

TEST(Pan, OptionsOutOfRangeAreRefused) {
  ConvertOptions exact = panned({});
  exact.rendering = Rendering::exact;
  EXPECT_NE(option_problem(exact).find("band-limited"), std::string::npos);
  ConvertOptions far = panned({0, 0, 101});
  EXPECT_NE(option_problem(far).find("pan[2]=101"), std::string::npos);
  // The places are checked also when two channels are not asked for.
  far.stereo = false;
  EXPECT_FALSE(option_problem(far).empty());
  EXPECT_TRUE(option_problem(panned({-100, 100, 0, 0, -25, 25})).empty());
}

TEST(Pan, TheListGivesEachVoiceInTurn) {
  const OptionInfo& pan = *find_option("pan");
  struct Case {
    const char* text;
    bool ok;
    std::array<std::int8_t, CHANNEL_COUNT> places;
  };
  const Case cases[] = {
      {"-50,50,0,0,-25,25", true, {-50, 50, 0, 0, -25, 25}},
      {"-100", true, {-100}},
      {"+7,100", true, {7, 100}},
      {"0,0,0,0,0,-1", true, {0, 0, 0, 0, 0, -1}},
      {"", false, {}},
      {"1,,2", false, {}},
      {"1,", false, {}},
      {"101", false, {}},
      {"-101", false, {}},
      {"1,2,3,4,5,6,7", false, {}},
      {"5x", false, {}},
      {"-", false, {}},
      {"0100", false, {}},
      {" 1", false, {}},
  };
  for (const Case& c : cases) {
    std::array<std::int8_t, CHANNEL_COUNT> places{};
    EXPECT_EQ(parse_levels(pan, c.text, places), c.ok) << c.text;
    OptionValue value;
    EXPECT_EQ(parse_option_value(pan, c.text, value), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(places, c.places) << c.text;
    ConvertOptions options;
    pan.store(options, value);
    EXPECT_TRUE(options.stereo);
    EXPECT_EQ(options.pan, c.places) << c.text;
  }
}

}  // namespace
}  // namespace tinkra::testing
