// The table of renderings: each row makes its buffers, says what it can do
// and is taken by the checks of every front end for just that.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/buffer_maker.h"
#include "engine/open_score.h"
#include "engine/renderings.h"
#include "support/memory_io.h"
#include "tone/renderer.h"

namespace tinkra::testing {
namespace {

const std::string kScore = "T150V12L8CDEG,V9O3C4G4\nV10CR>C\n";

// The options that ask for each power of a rendering.
ConvertOptions asking_for(Rendering rendering, Capability power) {
  ConvertOptions o;
  o.rendering = rendering;
  switch (power) {
    case Capability::none:
    case Capability::bits:
    case Capability::threads:
      break;  // left aside by a rendering that cannot use them
    case Capability::step:
      o.step_phase = StepPhase::minimum;
      break;
    case Capability::stereo:
      o.stereo = true;
      o.pan[0] = -50;
      break;
    case Capability::gain:
      o.gain_centibels = -300;
      break;
  }
  return o;
}

TEST(Renderings, EachRowMakesItsBuffersAndIsTakenForWhatItCanDo) {
  std::set<int> values;
  for (const RenderingInfo& rendering : rendering_table()) {
    SCOPED_TRACE(std::string(rendering.name));
    EXPECT_EQ(find_rendering(rendering.id), &rendering);
    if (rendering.library_value >= 0) {
      EXPECT_TRUE(values.insert(rendering.library_value).second);
      EXPECT_EQ(find_library_rendering(rendering.library_value), &rendering);
    }
    for (Capability power : kCapabilities) {
      const ConvertOptions o = asking_for(rendering.id, power);
      const bool asks = power != Capability::bits && power != Capability::threads;
      EXPECT_EQ(option_problem(o).empty(), !asks || can(rendering.id, power))
          << static_cast<int>(power) << ": " << option_problem(o);
    }
    // Its buffers make the score's frames, the same number from each.
    ConvertOptions o;
    o.rendering = rendering.id;
    o.threads = 1;
    EXPECT_EQ(makes_on_crew(o), can(rendering.id, Capability::threads));
    CapturedMessages messages;
    ScoreStatus status;
    auto open = OpenScore::open_bytes(o, kScore.data(), kScore.size(), messages, status);
    ASSERT_TRUE(open);
    ASSERT_TRUE(open->add_stem(0));
    std::vector<std::uint8_t> mix(512 * open->bytes_per_frame());
    std::vector<std::uint8_t> stem(mix.size());
    void* outs[] = {mix.data(), stem.data()};
    std::uint64_t frames = 0;
    bool sounds = false;
    while (std::size_t n = open->read_each(outs, 512)) {
      frames += n;
      for (std::size_t i = 0; i < n * open->bytes_per_frame() && !sounds; ++i) {
        sounds = mix[i] != mix[0];
      }
    }
    EXPECT_EQ(open->status(), ScoreStatus::ended);
    EXPECT_GT(frames, 22050u * 4 / 5);  // the score's 0.8 s and any tail
    EXPECT_TRUE(sounds);
  }
  EXPECT_EQ(find_rendering(static_cast<Rendering>(200)), nullptr);
  EXPECT_EQ(find_library_rendering(-1), nullptr);
  EXPECT_EQ(rendering_values(false), "exact (0), plain (1) or band_limited (2)");
  EXPECT_EQ(rendering_values(true), "exact (0) or band_limited (1)");
  EXPECT_EQ(renderings_that_can(Capability::stereo), "the band-limited rendering");
  EXPECT_EQ(flags_that_can(Capability::gain, "--", " or "), "--band-limited");
}

}  // namespace
}  // namespace tinkra::testing
