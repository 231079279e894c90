// The exact renderer's buffers against the waves stepped one sample at a
// time: every byte and the clip count agree, over calls of every length
// around the widths the sums take at once, mixes that can and cannot clip,
// waves that flip several times a sample, and with and without the wide sums.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "support/render_voices.h"
#include "tone/exact_renderer.h"
#include "tone/note.h"
#include "tone/wave.h"

namespace tinkra {
namespace {

struct Expected {
  std::vector<std::uint8_t> bytes;
  ClipCount clips;
};

// The samples of `calls` as the per-sample loop makes them.
Expected step_by_step(std::array<Channel, CHANNEL_COUNT> channels,
                      std::uint32_t t, const std::vector<std::uint32_t>& calls) {
  Expected e;
  for (std::uint32_t count : calls) {
    for (std::uint32_t j = 0; j < count; ++j) {
      int sum = 0;
      for (Channel& ch : channels) {
        if (ch.half_period == 0) continue;
        advance_wave(ch, t);
        sum += contribution(ch.polarity, ch.volume);
      }
      if (sum < -127 || sum > 127) {
        if (e.clips.clipped == 0) e.clips.first = e.bytes.size();
        ++e.clips.clipped;
      }
      e.bytes.push_back(sample_from_sum(sum));
    }
  }
  return e;
}

TEST(ExactRenderer, BuffersMatchTheWavesSteppedSampleBySample) {
  std::mt19937 rng(29);
  const std::uint32_t top = *std::max_element(TONE_PERIODS.begin(), TONE_PERIODS.end()) * 16u;
  const std::vector<std::uint32_t> counts = {1,  2,  15, 16, 17,  31,  32,   33,
                                             47, 48, 63, 64, 100, 777, 8191, 8192};
  for (std::uint32_t rate : {1u, 4000u, 8000u, 22050u, 44100u, 65535u}) {
    const std::uint32_t t = make_timing_base(rate, rate % 2 == 0).tick_step;
    for (int trial = 0; trial < 60; ++trial) {
      Stretch s;
      s.tick_step = t;
      // Loud voices now and then, so that about half the mixes can clip.
      const int loudest = trial % 2 == 0 ? 10 : 15;
      for (Channel& ch : s.channels) {
        if (std::uniform_int_distribution<int>(0, 5)(rng) == 0) continue;  // silent
        // Mostly waves that flip at most once a sample; some flip more often.
        ch.half_period = std::uniform_int_distribution<std::uint32_t>(
            trial % 5 == 0 ? 1 : std::min(t, top), top)(rng);
        // A new note may start past its half period.
        ch.phase = std::uniform_int_distribution<std::uint32_t>(1, 2 * ch.half_period)(rng);
        ch.polarity = std::uniform_int_distribution<int>(0, 1)(rng) ? 1 : -1;
        ch.volume = static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, loudest)(rng));
      }
      std::vector<std::uint32_t> calls;
      for (int k = 0; k < 3; ++k) {
        calls.push_back(counts[std::uniform_int_distribution<std::size_t>(0, counts.size() - 1)(rng)]);
      }
      const Expected want = step_by_step(s.channels, t, calls);
      for (bool wide : {true, false}) {
        ExactRenderer exact(wide);
        // The samples and the clips as the output's edge makes them.
        testing::SampleBytes samples(exact);
        exact.begin(s);
        std::vector<std::uint8_t> got;
        for (std::uint32_t count : calls) {
          std::vector<std::uint8_t> out(count);
          samples.render(exact, out.data(), count);
          got.insert(got.end(), out.begin(), out.end());
        }
        ASSERT_EQ(got, want.bytes) << rate << " Hz, trial " << trial << ", wide " << wide;
        ASSERT_EQ(samples.clip_count().clipped, want.clips.clipped) << rate << " Hz, trial " << trial;
        if (want.clips.clipped > 0) {
          ASSERT_EQ(samples.clip_count().first, want.clips.first) << rate << " Hz, trial " << trial;
        }
      }
    }
  }
}

}  // namespace
}  // namespace tinkra
