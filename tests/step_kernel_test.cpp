// The band-limited step's table: both shapes, at exact and rounded phases.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tone/step_kernel.h"

namespace tinkra::testing {
namespace {

TEST(StepKernel, EveryRowIsAWholeStepAndTheLoudestMixFitsTwentyFourBits) {
  // Tick steps of 44100, 22050, 21057 and 21056, 11025, 8000 and 3000 Hz
  // (1193 rounds to 1024 phases). A row must add up to exactly one step, or
  // the level drifts. No sample can ring beyond the step's total variation
  // (the sum of the kernel's sizes) times the largest level; times the
  // loudest mix (six voices at V15, 180 on the 8-bit scale) at 2^14 a step
  // of that scale it must stay within 24 bits, or a score could clip there.
  struct Case {
    std::uint32_t tick_step;
    bool minimum_phase;
    std::uint32_t latency;
    double variation;  // in steps
  };
  StepKernel kernel;
  for (const Case& c : {Case{81, false, 21, 1.873}, Case{162, false, 21, 1.873},
                        Case{169, false, 21, 1.873}, Case{170, true, 1, 2.579},
                        Case{324, true, 1, 2.579}, Case{447, true, 1, 2.579},
                        Case{1193, true, 1, 2.579}}) {
    kernel.build(c.tick_step);
    EXPECT_EQ(kernel.minimum_phase(), c.minimum_phase) << c.tick_step;
    EXPECT_EQ(kernel.latency(), c.latency) << c.tick_step;
    // The running sums of the rows are the step at every grid point: row d
    // at sample k holds it k - d / phases samples from its first.
    const std::uint32_t phases = kernel.exact() ? c.tick_step : StepKernel::kMaxPhases;
    std::vector<double> step(std::size_t{StepKernel::kTaps} * phases + 1, 0.0);
    for (std::uint32_t d = 0; d < phases; ++d) {
      const std::uint32_t* row = kernel.row(d);
      std::uint32_t sum = 0;
      for (int k = 0; k < StepKernel::kTaps; ++k) {
        sum += row[k];
        step[static_cast<std::size_t>(k + 1) * phases - d] = static_cast<std::int32_t>(sum);
      }
      ASSERT_EQ(sum, std::uint32_t{1} << StepKernel::kStepBits) << c.tick_step << " phase " << d;
    }
    double variation = 0;
    for (std::size_t i = 1; i < step.size(); ++i) variation += std::abs(step[i] - step[i - 1]);
    variation /= 1 << StepKernel::kStepBits;
    EXPECT_NEAR(variation, c.variation, 0.002) << c.tick_step;
    EXPECT_LT(180 * variation * (1 << 14), 8388607.0) << c.tick_step;
  }
}

}  // namespace
}  // namespace tinkra::testing
