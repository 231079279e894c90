#pragma once
// The band-limited step: how one change of a voice's level spreads over the
// output samples around it so that nothing above half the sampling rate is
// left to fold back.
//
// The step is the running integral of a low-pass kernel: a sinc with its
// cutoff at 0.42 of the sampling rate under a Kaiser window (beta 10) that
// reaches 20 samples to either side. Its response is flat to 0.9 dB at 0.39
// of the rate and at least 99 dB down from half the rate on. That kernel is
// symmetric (linear in phase): half of its ringing comes before the change,
// so the output has to run kHalfWidth + 1 samples late. Where those samples
// last longer than a millisecond (tick steps from kMinimumPhaseFrom, rates
// below about 21 kHz) the step is its minimum-phase form instead: the same
// response in magnitude, all of its ringing after the change, one sample of
// lag, its centre 2.98 samples after the change, and more overshoot (1.22
// of the step against 1.09).
//
// The linear-phase kernel is derived in integer arithmetic only (sine and
// Bessel series in fixed point, Simpson's rule for the integral); the
// minimum-phase step comes from a table made once (see
// scripts/make-minimum-phase-step) and interpolated in integers. Every
// machine and every build gets the same rows, bit for bit.

#include <array>
#include <cstdint>
#include <memory>

namespace tinkra {

// Which shape the step takes.
enum class StepPhase : std::uint8_t {
  by_rate,  // linear-phase where its lag stays within 1 ms, minimum-phase below
  linear,
  minimum,
};

class StepKernel {
 public:
  // Samples the kernel reaches to either side of a step.
  static constexpr int kHalfWidth = 20;
  // Output samples after the one where a change lies that its row reaches,
  // whatever the step's shape: its lag and its reach past its centre, or
  // its one sample of lag and its whole length.
  static constexpr int kReach = 2 * kHalfWidth + 1;
  // Samples one step touches: 2 x kHalfWidth + 1, padded to a multiple of 4.
  static constexpr int kTaps = 44;
  // A whole step adds up to 1 << kStepBits.
  static constexpr int kStepBits = 22;
  // Positions between two samples that the table tells apart. Tick steps up
  // to this (rates from 3496 Hz) get one row per tick: every step lands
  // exactly; larger ones are rounded to the nearest 1/kMaxPhases sample.
  static constexpr std::uint32_t kMaxPhases = 1024;
  // Tick steps from which the step is minimum-phase: 3579545 / 170 Hz, the
  // rate at which kHalfWidth + 1 samples last 1 ms, lies just below them.
  static constexpr std::uint32_t kMinimumPhaseFrom = 170;

  // Reserves the storage for the largest table; build() allocates nothing.
  explicit StepKernel(StepPhase phase = StepPhase::by_rate);

  // Makes the table for steps on a grid of `tick_step` ticks per sample.
  void build(std::uint32_t tick_step);
  std::uint32_t tick_step() const { return tick_step_; }
  // Whether every tick offset has its own row.
  bool exact() const { return phases_ == tick_step_; }
  // Whether the table holds the minimum-phase step.
  bool minimum_phase() const { return lead_ < 0; }
  // Samples by which the output lags the exact rendering: 21 for the
  // linear-phase step, 1 for the minimum-phase one.
  std::uint32_t latency() const { return static_cast<std::uint32_t>(lead_ + 2); }

  // The changes that a step of 1 adds to the samples from i - lead on when
  // it lies `phase` rows after sample i, row k for sample i - lead + k:
  // samples i - kHalfWidth + 1 ... i + kHalfWidth + 1
  // for the linear-phase step, i + 1 ... i + 2 x kHalfWidth + 1 for the
  // minimum-phase one. Every row adds up to 1 << kStepBits.
  const std::uint32_t* row(std::uint32_t phase) const {
    return rows_.get() + std::size_t{phase} * kTaps;
  }
  // The rows of a flip whose level changes by `swing`: every row times
  // that, so that a flip adds or subtracts a row and multiplies nothing.
  // Made on first use after each build(), in storage reserved at
  // construction that is touched only then, for up to kFlipTables sizes;
  // null for a swing of 0 or once every table is taken.
  const std::uint32_t* flip_rows(std::uint32_t swing);
  // The same rows once flip_rows() has made them (null if it has not).
  const std::uint32_t* made_flip_rows(std::uint32_t swing) const {
    for (unsigned i = 0; i < kFlipTables; ++i) {
      if (swings_[i] == swing && swing != 0) {
        return scaled_.get() + std::size_t{i} * kMaxPhases * kTaps;
      }
    }
    return nullptr;
  }

  // The row of a step `offset` ticks (0 .. tick_step - 1) after a sample;
  // `carry` becomes 1 when the nearest row is the next sample's first.
  std::uint32_t phase_of(std::uint32_t offset, std::uint32_t& carry) const;

 private:
  // The step's value, 0 .. 1 << kStepBits (a little beyond, where it rings),
  // at grid point g (phases_ points per sample) from its centre, or from
  // its start for the minimum-phase step.
  std::uint32_t step_at(std::int64_t g) const;
  std::uint32_t minimum_phase_step_at(std::int64_t g) const;
  // Sizes of flip whose rows are kept scaled: one for each volume a score
  // can set.
  static constexpr unsigned kFlipTables = 15;
  // integral_ for the linear-phase step at phases_.
  void integrate_kernel();

  StepPhase phase_;
  std::uint32_t tick_step_ = 0;
  std::uint32_t phases_ = 0;
  // Row 0 is for sample i - lead_ of a change that lies after sample i.
  int lead_ = kHalfWidth - 1;
  // Both left uninitialised, as the scaled rows below: build() writes what
  // it reads, and the pages of the phases a rate never has stay untouched.
  // integral_[g]: the kernel's integral from the centre to grid point g, in
  // the units of the Simpson sums.
  std::unique_ptr<std::int64_t[]> integral_;
  std::unique_ptr<std::uint32_t[]> rows_;
  // kFlipTables tables of the rows times a flip's size, that size in
  // swings_ (0: free); left uninitialised, so that the pages of sizes and
  // phases never used stay untouched.
  std::unique_ptr<std::uint32_t[]> scaled_;
  std::array<std::uint32_t, kFlipTables> swings_{};
};

}  // namespace tinkra
