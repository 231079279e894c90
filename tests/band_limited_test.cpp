// The band-limited renderer's sound: held notes measured at their harmonics,
// silence above half the rate, no offset, the level scale and the clip.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numeric>
#include <vector>

#include "support/render_voices.h"
#include "tone/band_limited_renderer.h"
#include "tone/exact_renderer.h"

namespace tinkra::testing {
namespace {

// Samples skipped at the start: the band-limited output's lag and the note's
// own start.
constexpr std::uint32_t kSettle = 256;

// Table entry `note` held by one voice at V8: a whole number of repeats of
// its sampled pattern, 2h / gcd(2h, t) samples each, at least 8 s of them.
std::vector<int> held_note(Renderer& renderer, std::uint32_t rate, int note,
                           std::uint8_t volume = 8, unsigned bits = 0) {
  const std::uint32_t t = tick_step_at(rate);
  const std::uint32_t h = half_period_of(note);
  const std::uint32_t repeat = 2 * h / std::gcd(2 * h, t);
  const std::uint32_t length = (8 * rate + repeat - 1) / repeat * repeat;
  Voices voices = silent_voices();
  voices[0].half_period = h;
  voices[0].volume = volume;
  std::vector<int> x = render_values(renderer, voices, t, kSettle + length, 4096, bits);
  x.erase(x.begin(), x.begin() + kSettle);
  return x;
}

struct Harmonics {
  double signal = 0;       // power at the harmonics below half the rate
  double rest = 0;         // power everywhere else, DC included
  double fundamental = 0;  // amplitude of the first harmonic
  double ratio_db() const { return 10 * std::log10(signal / rest); }
};

// A plain DFT at the note's harmonics. Over whole repeats every harmonic
// falls exactly on a bin, so nothing leaks into the rest.
Harmonics harmonics_of(const std::vector<int>& x, std::uint32_t t,
                       std::uint32_t h) {
  const std::size_t n = x.size();
  const std::size_t spacing = n * t / (2 * h);
  std::vector<std::complex<double>> turn(n);
  for (std::size_t m = 0; m < n; ++m) {
    turn[m] = std::polar(1.0, -2 * M_PI * static_cast<double>(m) / n);
  }
  long double total = 0;
  for (int v : x) total += static_cast<long double>(v) * v;
  Harmonics result;
  for (std::size_t bin = spacing; bin <= n / 2; bin += spacing) {
    long double re = 0, im = 0;
    for (std::size_t i = 0, at = 0; i < n; ++i) {
      re += x[i] * turn[at].real();
      im += x[i] * turn[at].imag();
      at += bin;
      if (at >= n) at -= n;
    }
    const long double magnitude2 = re * re + im * im;
    const double one_sided = 2 * bin == n ? 1 : 2;
    result.signal += static_cast<double>(one_sided * magnitude2 / n / n);
    if (bin == spacing) {
      result.fundamental = static_cast<double>(2 * std::sqrt(magnitude2) / n);
    }
  }
  result.rest = static_cast<double>(total / n) - result.signal;
  return result;
}

TEST(BandLimited, HeldNotesKeepAliasesFarBelowTheirHarmonics) {
  struct Row {
    std::uint32_t rate;
    int note;
    double goal_db;  // band-limited at least; the exact rendering far below
  };
  for (const Row& r : std::vector<Row>{
           {22050, 45, 80},  // A4
           {22050, 88, 80},  // E8: the worst at this rate
           {22050, 95, 80},  // B8, the top of the table
           {44100, 36, 80},  // C4: 84 harmonics below half the rate
           {44100, 95, 80},  // B8
           {8000, 60, 79},   // C6
           {8000, 79, 79},   // G7: the highest note with a goal at 8000 Hz
       }) {
    const std::uint32_t t = tick_step_at(r.rate);
    const std::uint32_t h = half_period_of(r.note);
    BandLimitedRenderer band_limited;
    ExactRenderer exact;
    const Harmonics bl = harmonics_of(held_note(band_limited, r.rate, r.note), t, h);
    const Harmonics ex = harmonics_of(held_note(exact, r.rate, r.note), t, h);
    EXPECT_GE(bl.ratio_db(), r.goal_db) << r.rate << " Hz, entry " << r.note;
    EXPECT_LT(ex.ratio_db(), 40) << r.rate << " Hz, entry " << r.note;
    // The note itself as loud as in the exact rendering (16-bit scale).
    EXPECT_NEAR(20 * std::log10(bl.fundamental / (256 * ex.fundamental)), 0, 2.5)
        << r.rate << " Hz, entry " << r.note;
  }
}

TEST(BandLimited, NotesAtOrAboveHalfTheRateAreSilentButTheirWavesRun) {
  const std::uint32_t rate = 8000;
  const std::uint32_t t = tick_step_at(rate);
  for (int note = 84; note < 96; ++note) {  // C8 to B8: h <= 447 ticks
    ASSERT_LE(half_period_of(note), t);
    for (unsigned bits : {16u, 8u}) {
      BandLimitedRenderer band_limited;
      const std::vector<int> x = held_note(band_limited, rate, note, 8, bits);
      EXPECT_TRUE(std::all_of(x.begin(), x.end(), [](int v) { return v == 0; }))
          << "entry " << note << ", " << bits << " bits";
    }
    ExactRenderer exact;
    const std::vector<int> folded = held_note(exact, rate, note);
    EXPECT_FALSE(std::all_of(folded.begin(), folded.end(),
                             [](int v) { return v == 0; }));
  }
}

TEST(BandLimited, HeldNotesHaveNoOffset) {
  struct Row {
    std::uint32_t rate;
    int note;
  };
  for (const Row& r : std::vector<Row>{{22050, 0}, {22050, 45}, {22050, 95},
                                       {44100, 57}, {8000, 79}, {3000, 40}}) {
    BandLimitedRenderer band_limited;
    const std::vector<int> x = held_note(band_limited, r.rate, r.note);
    const double mean =
        std::accumulate(x.begin(), x.end(), 0.0) / static_cast<double>(x.size());
    EXPECT_LT(std::fabs(mean), 0.01) << r.rate << " Hz, entry " << r.note;
  }
}

// How often each value occurs: the flat halves of a low square wave.
int count_of(const std::vector<int>& x, int value) {
  return static_cast<int>(std::count(x.begin(), x.end(), value));
}

TEST(BandLimited, KeepsTheExactLevelScaleOnBothWidths) {
  // C1 at 22050 Hz: 338 samples between flips, almost all of them flat.
  for (std::uint8_t volume : {1, 8, 15}) {
    BandLimitedRenderer wide;
    BandLimitedRenderer narrow;
    const std::vector<int> x16 = held_note(wide, 22050, 0, volume, 16);
    const std::vector<int> x8 = held_note(narrow, 22050, 0, volume, 8);
    const int level = 2 * volume;
    EXPECT_GT(count_of(x16, 256 * level), static_cast<int>(x16.size()) / 3);
    EXPECT_GT(count_of(x16, -256 * level), static_cast<int>(x16.size()) / 3);
    EXPECT_GT(count_of(x8, level), static_cast<int>(x8.size()) / 3);
    EXPECT_GT(count_of(x8, -level), static_cast<int>(x8.size()) / 3);
    for (std::size_t i = 0; i < x8.size(); ++i) {
      // The 8-bit samples are the 16-bit ones rounded to the coarser scale.
      ASSERT_LE(std::abs(256 * x8[i] - x16[i]), 128 + 1) << i;
    }
  }
}

TEST(BandLimited, SilenceIsTheZeroLineOfEitherWidth) {
  for (unsigned bits : {16u, 8u}) {
    BandLimitedRenderer band_limited;
    SampleBytes samples(band_limited, bits);
    Voices voices = silent_voices();
    voices[0].volume = 15;  // a rest: no level whatever the volume
    voices[1].half_period = half_period_of(95);
    voices[1].volume = 15;  // above half of 4000 Hz: silent
    std::vector<std::uint8_t> bytes(64 * samples.width(), 0xEE);
    band_limited.begin(stretch_of(voices, tick_step_at(4000), 8));
    samples.render(band_limited, bytes.data(), 8);
    const std::vector<std::uint8_t> zero =
        bits == 16 ? std::vector<std::uint8_t>(16, 0)
                   : std::vector<std::uint8_t>(8, 128);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + zero.size()),
              zero) << bits;
    EXPECT_EQ(bytes[zero.size()], 0xEE) << "wrote past the samples asked for";
  }
}

TEST(BandLimited, LoudMixesClipAtTheEdgesWithoutWrapping) {
  for (unsigned bits : {16u, 8u}) {
    BandLimitedRenderer band_limited;
    Voices voices = silent_voices();
    for (VoiceTone& ch : voices) {  // six voices of C1 at V15 in step: sum 180
      ch.half_period = half_period_of(0);
      ch.volume = 15;
    }
    const std::uint32_t t = tick_step_at(22050);
    // Half a period past the start: the first flip comes after 338 samples.
    const std::vector<int> x = render_values(band_limited, voices, t, 2 * 338, 4096, bits);
    const int top = bits == 16 ? 32767 : 127;
    EXPECT_EQ(*std::max_element(x.begin(), x.end()), top);
    EXPECT_EQ(*std::min_element(x.begin(), x.end()), -top);
    for (std::size_t i = 60; i < 320; ++i) ASSERT_EQ(x[i], top) << i;
    for (std::size_t i = 400; i < 660; ++i) ASSERT_EQ(x[i], -top) << i;
  }
}

TEST(BandLimited, SixHeldVoicesNeverClipUpToTheirVolume) {
  // The headroom the renderer promises: every note of the table on all six
  // voices in step peaks below the 16-bit limit, at V8 (a sum of 96 on the
  // 8-bit scale) with the linear-phase step, held notes peaking at 1.29 of
  // their level; at V6 with the minimum-phase one, whose held notes peak at
  // up to 1.66 of it.
  struct Rate {
    std::uint32_t rate;
    std::uint8_t volume;
  };
  for (const auto [rate, volume] :
       {Rate{8000, 6}, Rate{11025, 6}, Rate{22050, 8}, Rate{44100, 8}}) {
    for (int note = 0; note < 96; ++note) {
      BandLimitedRenderer band_limited;
      Voices voices = silent_voices();
      for (VoiceTone& ch : voices) {
        ch.half_period = half_period_of(note);
        ch.volume = volume;
      }
      const std::vector<int> x =
          render_values(band_limited, voices, tick_step_at(rate), rate / 8);
      int peak = 0;
      for (int v : x) peak = std::max(peak, std::abs(v));
      ASSERT_LT(peak, 32767) << rate << " Hz, entry " << note;
    }
  }
}

}  // namespace
}  // namespace tinkra::testing
