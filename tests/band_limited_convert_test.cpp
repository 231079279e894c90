// Whole conversions with the band-limited rendering: the WAVE format follows
// the sample width, the timing is the exact rendering's with the kernel's
// tail played out, the file starts and ends in silence, and the engine
// places every change of level at its tick.

#include <gtest/gtest.h>

#include <vector>

#include "engine/convert.h"
#include "support/memory_io.h"
#include "support/render_voices.h"

namespace tinkra::testing {
namespace {

std::uint32_t u16_at(const std::vector<std::uint8_t>& f, std::size_t at) {
  return f[at] | f[at + 1] << 8;
}
std::uint32_t u32_at(const std::vector<std::uint8_t>& f, std::size_t at) {
  return u16_at(f, at) | u16_at(f, at + 2) << 16;
}

const char kScore[] =
    "T200L16V12O4CEG>CEG>C<<<C4,V6O2L8CG>C<G V3CG>C<G,R4V15O6C#D#F#G#\n"
    "T90O3A.R32A,L32O5EFGAB>CDE,V0C\n";

TEST(BandLimitedConversion, TheFormatFollowsTheSampleWidth) {
  for (std::uint32_t rate : {8000u, 22050u, 44100u}) {
    const ConversionResult exact = convert_text(kScore, rate);
    for (std::uint8_t bits : {16, 8, 24}) {
      const ConversionResult r = convert_text(kScore, band_limited(rate, bits));
      ASSERT_TRUE(r.completed);
      const std::vector<std::uint8_t>& f = r.file;
      const std::uint32_t width = bits / 8;
      // The kernel's tail after the score's end: the lag and its reach.
      EXPECT_EQ(r.sample_count, exact.sample_count + 43) << rate;
      // Above 16 bits the extensible header: 24 more bytes, then the data.
      const std::size_t data = bits == 24 ? 68 : 44;
      EXPECT_EQ(u16_at(f, 20), bits == 24 ? 0xFFFEu : 1u);  // PCM or extensible
      EXPECT_EQ(u16_at(f, 22), 1u);  // mono
      EXPECT_EQ(u32_at(f, 24), rate);
      EXPECT_EQ(u32_at(f, 28), rate * width);  // bytes per second
      EXPECT_EQ(u16_at(f, 32), width);         // bytes per sample
      EXPECT_EQ(u16_at(f, 34), bits);
      if (bits == 24) {
        EXPECT_EQ(u32_at(f, 16), 40u);
        EXPECT_EQ(u16_at(f, 36), 22u);    // the extension's size
        EXPECT_EQ(u16_at(f, 38), 24u);    // bits used
        EXPECT_EQ(u16_at(f, 44), 1u);     // PCM, the sub-format's first field
      }
      const std::uint32_t size = r.sample_count * width;
      EXPECT_EQ(u32_at(f, data - 4), size);
      // An odd data size is followed by a pad byte in the extensible file.
      const std::size_t pad = bits == 24 ? size & 1 : 0;
      EXPECT_EQ(f.size(), data + size + pad);
      EXPECT_EQ(u32_at(f, 4), f.size() - 8);
      // Silence at both ends: no pre-ring before the first note, no held
      // level after the last.
      for (std::size_t b = 0; b < width; ++b) {
        EXPECT_EQ(f[data + b], bits == 8 ? 128 : 0) << rate << " Hz, first sample";
        EXPECT_EQ(f[data + size - width + b], bits == 8 ? 128 : 0)
            << rate << " Hz, last sample";
      }
    }
  }
}

TEST(BandLimitedConversion, NotesStartAndEndAtTheirTicks) {
  // At 22050 Hz an eighth note at T150 lasts 715909 ticks, 4420 samples
  // that overrun it by 131 ticks. O4C flips every 6848 ticks; over the note
  // the halves cancel but for 3717 ticks at +16, so the samples add up to
  // 4096 x 3717 / 162 whether the note starts the score, follows a rest or
  // opens the next line, and only if it ends at its tick and not at the
  // sample after it.
  for (const char* score : {"T150O4C8R8\n", "T150O4R8C8R8\n", "T150O4R8\nT150O4C8R8\n"}) {
    const ConversionResult r = convert_text(score, band_limited(22050));
    const std::vector<std::uint8_t> s = r.samples();
    double sum = 0;
    for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
      sum += static_cast<std::int16_t>(s[i] | s[i + 1] << 8);
    }
    EXPECT_NEAR(sum, 4096.0 * 3717 / 162, 60) << score;
  }
}

}  // namespace
}  // namespace tinkra::testing
