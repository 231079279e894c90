// The exact renderer's buffers against the per-sample reference: every byte
// and the clip count agree, over stretches whose new tones meet the waves
// anywhere, calls of every length around the widths the sums take at once,
// mixes that can and cannot clip, waves that flip several times a sample,
// with and without the wide sums, and with the frames in the narrow form
// wherever the mix cannot clip and in the wide form elsewhere.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "support/render_voices.h"
#include "tone/exact_renderer.h"
#include "tone/note.h"
#include "tone/plain_renderer.h"

namespace tinkra {
namespace {

TEST(ExactRenderer, BuffersMatchTheWavesSteppedSampleBySample) {
  std::mt19937 rng;
  const std::uint32_t top = *std::max_element(TONE_PERIODS.begin(), TONE_PERIODS.end()) * 16u;
  const std::vector<std::uint32_t> counts = {1,  2,  15, 16, 17,  31,  32,   33,
                                             47, 48, 63, 64, 100, 777, 8191, 8192};
  auto pick = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(rng); };
  for (std::uint32_t rate : {1u, 4000u, 8000u, 22050u, 44100u, 65535u}) {
    const std::uint32_t t = make_timing_base(rate, rate % 2 == 0).tick_step;
    for (int trial = 0; trial < 30; ++trial) {
      // Loud voices now and then, so that about half the mixes can clip.
      const int loudest = trial % 2 == 0 ? 10 : 15;
      for (int mode = 0; mode < 4; ++mode) {
        // The same stretches with and without the wide sums, narrow or not.
        const bool wide = mode % 2 == 0;
        const bool narrow = mode >= 2;
        rng.seed(rate * 100 + static_cast<std::uint32_t>(trial));
        std::array<VoiceTone, CHANNEL_COUNT> tones_before{};
        ExactRenderer exact(wide);
        PlainRenderer plain;
        testing::SampleBytes exact_samples(exact, 0, narrow);
        testing::SampleBytes plain_samples(plain);
        std::vector<std::uint8_t> got;
        std::vector<std::uint8_t> want;
        // Stretches one after the other, so that each new tone meets a
        // wave somewhere in its half period and may start past its own.
        for (int stretch = 0; stretch < 4; ++stretch) {
          Stretch s;
          s.tick_step = t;
          for (std::size_t k = 0; k < CHANNEL_COUNT; ++k) {
            if (pick(0, 2) == 0) continue;  // keeps its tone
            s.changed = static_cast<std::uint8_t>(s.changed | 1u << k);
            s.lead[k] = static_cast<std::uint32_t>(pick(0, static_cast<int>(t) - 1));
            if (pick(0, 5) == 0) {
              s.tones[k] = {0, 8};  // silent
              continue;
            }
            // Mostly waves that flip at most once a sample; some flip more
            // often.
            s.tones[k].half_period = static_cast<std::uint32_t>(
                pick(trial % 5 == 0 ? 1 : static_cast<int>(std::min(t, top)), static_cast<int>(top)));
            s.tones[k].volume = static_cast<std::uint8_t>(pick(0, loudest));
          }
          if (stretch > 0) {
            // A voice that keeps its tone keeps it from the stretch before.
            for (std::size_t k = 0; k < CHANNEL_COUNT; ++k) {
              if (!((s.changed >> k) & 1)) s.tones[k] = tones_before[k];
            }
          }
          tones_before = s.tones;
          exact.begin(s);
          plain.begin(s);
          for (int call = 0; call < 2; ++call) {
            const std::uint32_t count = counts[static_cast<std::size_t>(pick(0, 15))];
            std::vector<std::uint8_t> a(count), b(count);
            exact_samples.render(exact, a.data(), count);
            plain_samples.render(plain, b.data(), count);
            got.insert(got.end(), a.begin(), a.end());
            want.insert(want.end(), b.begin(), b.end());
          }
        }
        ASSERT_EQ(got, want) << rate << " Hz, trial " << trial << ", wide " << wide
                             << ", narrow " << narrow;
        ASSERT_EQ(exact_samples.clip_count().clipped, plain_samples.clip_count().clipped)
            << rate << " Hz, trial " << trial;
        if (plain_samples.clip_count().clipped > 0) {
          ASSERT_EQ(exact_samples.clip_count().first, plain_samples.clip_count().first)
              << rate << " Hz, trial " << trial;
        }
      }
    }
  }
}

}  // namespace
}  // namespace tinkra
