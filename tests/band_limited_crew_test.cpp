// The band-limited rendering cuts long batches of samples into slices that
// several threads make side by side. Whatever the threads, the bytes, the
// clipping count and the messages are those of one thread alone.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/convert.h"
#include "support/memory_io.h"
#include "support/pull_frames.h"
#include "support/render_voices.h"
#include "tone/band_limited_renderer.h"
#include "tone/crew.h"

namespace tinkra::testing {
namespace {

// A dense six-voice score of some seconds: every voice changes note, length,
// octave and volume at its own pace, with rests, and every fifth line is
// loud enough to clip.
std::string busy_score(int lines) {
  std::uint32_t seed = 12345;
  auto next = [&](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  const char* const names[] = {"C", "D", "E", "F", "G", "A", "B", "R"};
  const char* const lengths[] = {"64", "32", "16", "8", "4"};
  std::string text;
  for (int line = 0; line < lines; ++line) {
    for (int v = 0; v < 6; ++v) {
      if (v > 0) text.push_back(',');
      text.append("T").append(std::to_string(120 + 20 * v));
      text.append("V").append(std::to_string(line % 5 == 4 ? 15 : 4 + next(10)));
      for (int n = 0; n < 6; ++n) {
        if (n % 2 == 0) text.append("O").append(std::to_string(1 + next(7)));
        text.append(names[next(8)]).append(lengths[next(5)]);
      }
    }
    text.push_back('\n');
  }
  return text;
}

// The first sample at which two renderings differ, or -1.
long first_difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                      unsigned width) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return static_cast<long>(i / width);
  }
  return a.size() == b.size() ? -1 : static_cast<long>(n / width);
}

TEST(BandLimitedCrew, SharedBatchesGiveTheBytesAndMessagesOfOneThread) {
  const std::string score = busy_score(60);
  struct Case {
    std::uint32_t rate;
    std::uint8_t bits;
    std::int32_t gain_centibels;
  };
  for (const Case& c : std::vector<Case>{
           {22050, 16, 0}, {44100, 24, 0}, {8000, 8, 0}, {22050, 16, -600}, {3000, 16, 0}}) {
    ConvertOptions options;
    options.sample_rate = c.rate;
    options.rendering = Rendering::band_limited;
    options.bits = c.bits;
    options.gain_centibels = c.gain_centibels;
    options.threads = 1;
    const ConversionResult alone = convert_text(score, options);
    ASSERT_TRUE(alone.completed) << alone.gnu;
    for (std::uint32_t threads : {2u, 4u, 8u}) {
      options.threads = threads;
      const ConversionResult shared = convert_text(score, options);
      std::string what = std::to_string(c.rate);
      what.append(" Hz, ").append(std::to_string(c.bits)).append(" bits, gain ");
      what.append(std::to_string(c.gain_centibels)).append(", ");
      what.append(std::to_string(threads)).append(" threads");
      EXPECT_EQ(first_difference(shared.file, alone.file, c.bits / 8u), -1) << what;
      EXPECT_EQ(shared.gnu, alone.gnu) << what;
    }
  }
}

TEST(BandLimitedCrew, PiecesOfEverySizeGiveTheBytesOfOneThread) {
  // Stretches from one sample to several batches long, handed over in
  // pieces of their own sizes.
  std::vector<Script> script;
  std::uint32_t seed = 99;
  for (int i = 0; i < 400; ++i) {
    seed = seed * 1103515245u + 12345u;
    const int voice = static_cast<int>((seed >> 8) % 6);
    const int note = static_cast<int>((seed >> 12) % 96);
    const auto volume = static_cast<std::uint8_t>((seed >> 20) % 16);
    const std::uint32_t samples = i % 50 == 0 ? 70000 : 1 + (seed >> 4) % (i % 3 == 0 ? 3 : 2000);
    script.push_back({{{voice, i % 7 == 0 ? kRest : note, volume, (seed >> 3) % 100}}, samples});
  }
  BandLimitedRenderer one(nullptr, std::make_shared<CrewOnCall>(0));
  const std::vector<std::uint8_t> alone = play(one, 22050, script);
  BandLimitedRenderer four(nullptr, std::make_shared<CrewOnCall>(3));
  EXPECT_EQ(first_difference(play(four, 22050, script), alone, 2), -1);
}

TEST(BandLimitedCrew, ReadsOfAnySizeGiveTheBytesOfOneConversion) {
  // A read of several blocks makes each on the crew while it reads the
  // next one's stretches; reads shorter than a block, and a block that
  // ends a read, are made whole before the read returns.
  const std::string score = busy_score(30);
  ConvertOptions options;
  options.rendering = Rendering::band_limited;
  options.bits = 16;
  for (std::uint32_t threads : {1u, 4u}) {
    options.threads = threads;
    const ConversionResult whole = convert_text(score, options);
    ASSERT_TRUE(whole.completed) << whole.gnu;
    MemorySource source(score);
    CapturedMessages messages;
    ScoreStatus status;
    auto open = OpenScore::open(options, source, messages, status);
    ASSERT_TRUE(open);
    const std::size_t reads[] = {1, 5000, 32768, 100000, 32767, 300000};
    const std::vector<std::uint8_t> frames = pull_frames(*open, reads);
    EXPECT_TRUE(open->result().completed);
    // Many blocks long, so that most reads span several.
    EXPECT_GT(frames.size(), 2u * 20 * 32768);
    EXPECT_EQ(first_difference(frames, whole.samples(), 2), -1) << threads << " threads";
    EXPECT_EQ(open->result().sample_count, whole.sample_count);
  }
}

TEST(BandLimitedCrew, ARunStartedAndFinishedLaterDoesEachTaskOnce) {
  // The caller's own work between start() and finish() goes on while the
  // helpers take the tasks, and finish() waits for every one of them.
  Crew crew(3);
  struct Tally {
    std::array<std::atomic<int>, 200> done{};
  } tally;
  auto task = [](void* context, unsigned k) {
    static_cast<Tally*>(context)->done[k].fetch_add(1);
  };
  for (unsigned count : {1u, 7u, 200u}) {
    for (auto& d : tally.done) d.store(0);
    crew.start(task, &tally, count);
    int mine = 0;
    for (int i = 0; i < 1000; ++i) mine += i;
    crew.finish();
    EXPECT_EQ(mine, 499500);
    for (unsigned k = 0; k < tally.done.size(); ++k) {
      EXPECT_EQ(tally.done[k].load(), k < count ? 1 : 0) << count << " " << k;
    }
  }
  crew.finish();  // nothing started: returns at once
}

}  // namespace
}  // namespace tinkra::testing
