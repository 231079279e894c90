// A voice's level changes against the per-sample loop: the changes add up to
// the voice's level in every sample, each flip lies in the sample the loop
// flips it in and at the tick where the phase reaches the half period, and a
// change of tone lies its lead before the first sample that shows it.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "support/render_voices.h"
#include "tone/level_changes.h"

namespace tinkra::testing {
namespace {

struct Seen {
  std::size_t sample;
  std::int64_t offset;
  int change;
  bool flip;
};

struct Record {
  std::vector<Seen> seen;
  void step(std::size_t j, std::int64_t o, int c) { seen.push_back({j, o, c, false}); }
  void flip(std::size_t j, std::int64_t o, int c) { seen.push_back({j, o, c, true}); }
};

// One tone for `count` samples, begun `lead` ticks before its first.
struct Part {
  VoiceTone tone;
  std::uint32_t count;
  std::uint32_t lead;
};

// Plays the parts through a VoiceLevels and through the per-sample loop and
// compares them sample by sample.
void expect_the_loop(std::uint32_t rate, const std::vector<Part>& parts, bool hush) {
  const std::uint32_t t = tick_step_at(rate);
  VoiceLevels voice(hush);
  std::uint32_t phase = 0;
  int polarity = 1;
  int level = 0;
  for (std::size_t p = 0; p < parts.size(); ++p) {
    const Part& part = parts[p];
    const std::uint32_t h = part.tone.half_period;
    voice.start(part.tone, part.lead, t);
    Record record;
    voice.play(part.count, record);
    const bool sounding = h != 0 && !(hush && h <= t);
    // The flips the loop makes in each sample, at their offsets: those a
    // new tone owes at once, at the sample's start.
    std::vector<Seen> flips;
    std::vector<int> want(part.count);
    for (std::uint32_t j = 0; j < part.count; ++j) {
      if (h != 0) {
        const std::uint32_t start = phase;
        phase += t;
        for (std::uint32_t m = 1; phase > h; ++m) {
          phase -= h;
          polarity = -polarity;
          const std::int64_t at = std::int64_t{m} * h - start;
          if (at >= 0 && h >= t) flips.push_back({j, at, 0, true});
        }
      }
      want[j] = sounding ? contribution(polarity, part.tone.volume) : 0;
    }
    std::vector<int> got(part.count, 0);
    std::vector<Seen> got_flips;
    std::int64_t last = INT64_MIN;
    for (const Seen& s : record.seen) {
      ASSERT_LT(s.sample, part.count);
      if (s.flip) {
        got_flips.push_back({s.sample, s.offset, 0, true});
        ASSERT_EQ(std::abs(s.change), static_cast<int>(voice.swing()));
        const std::int64_t tick = static_cast<std::int64_t>(s.sample) * t + s.offset;
        ASSERT_GT(tick, last) << "flips out of order";
        last = tick;
      } else if (s.offset < 0) {
        // A change of tone: at its lead before the first sample, or a flip
        // after it rescaled.
        ASSERT_EQ(s.sample, 0u) << "a change of tone after the first sample";
        ASSERT_GE(s.offset, -static_cast<std::int64_t>(std::min(part.lead, t)));
      }
    }
    for (const Seen& s : record.seen) got[s.sample] += s.change;
    for (std::uint32_t j = 0; j < part.count; ++j) {
      level += got[j];
      ASSERT_EQ(level, want[j]) << rate << " Hz, part " << p << ", sample " << j;
    }
    ASSERT_EQ(voice.level(), level);
    if (sounding && h >= t) {
      ASSERT_EQ(got_flips.size(), flips.size()) << rate << " Hz, part " << p;
      for (std::size_t i = 0; i < flips.size(); ++i) {
        ASSERT_EQ(got_flips[i].sample, flips[i].sample) << rate << " Hz, part " << p << ", flip " << i;
        ASSERT_EQ(got_flips[i].offset, flips[i].offset) << rate << " Hz, part " << p << ", flip " << i;
      }
    }
  }
}

TEST(LevelChanges, FollowThePerSampleLoop) {
  const VoiceTone a4{half_period_of(45), 8};
  const VoiceTone top{half_period_of(95), 15};
  const VoiceTone low{half_period_of(0), 5};
  const VoiceTone rest{0, 8};
  struct Row {
    std::uint32_t rate;
    std::vector<Part> parts;
  };
  const std::vector<Row> rows = {
      {22050, {{a4, 1000, 0}}},
      // A rest freezes the wave; the note after it goes on from there.
      {22050, {{a4, 37, 0}, {rest, 100, 20}, {a4, 50, 5}}},
      // A note far past its half period owes its flips at once.
      {22050, {{low, 300, 0}, {top, 3, 100}, {top, 10, 0}}},
      // Above half the rate: several flips a sample, or one exactly.
      {8000, {{top, 777, 0}}},
      {8000, {{{447, 6}, 100, 0}}},
      // One tick step covers many flips, and a lead longer than a sample.
      {1, {{low, 5, 0}, {top, 5, 3000000}}},
      {65535, {{top, 8000, 0}, {low, 8192, 50}}},
      // The longest walk, twice.
      {44100, {{a4, MAX_FLIP_WALK, 0}, {a4, MAX_FLIP_WALK, 0}}},
  };
  for (bool hush : {false, true}) {
    for (const Row& row : rows) expect_the_loop(row.rate, row.parts, hush);
  }
  std::mt19937 rng(13);
  for (int i = 0; i < 200; ++i) {
    std::vector<Part> parts;
    for (int p = 0; p < 4; ++p) {
      const bool silent = rng() % 5 == 0;
      parts.push_back({{silent ? 0 : half_period_of(static_cast<int>(rng() % 96)),
                        static_cast<std::uint8_t>(rng() % 16)},
                       1 + static_cast<std::uint32_t>(rng() % 3000),
                       static_cast<std::uint32_t>(rng() % 400)});
    }
    const std::uint32_t rate = 1000 + static_cast<std::uint32_t>(rng() % 64536);
    expect_the_loop(rate, parts, rng() % 2 == 0);
  }
}

}  // namespace
}  // namespace tinkra::testing
