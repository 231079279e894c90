#include "tone/step_kernel.h"

#include <algorithm>
#include <iterator>

namespace tinkra {

namespace {

// Fixed point with 48 fractional bits in 64-bit integers; products are taken
// in 128 bits. Every rounding is a truncation the language defines, so the
// table comes out the same everywhere.
__extension__ using Wide = __int128;
constexpr int kFrac = 48;
constexpr std::int64_t kOne = std::int64_t{1} << kFrac;
constexpr std::int64_t kPi = 884279719003555;     // pi x 2^48
constexpr std::int64_t kInvPi = 89596267800354;   // 2^48 / pi

// The cutoff, 21/50 of the sampling rate, and the window's beta^2 / 4.
constexpr std::int64_t kCutoffNum = 21;
constexpr std::int64_t kCutoffDen = 50;
constexpr std::int64_t kQuarterBetaSquared = 25;  // beta = 10

std::int64_t mul(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>((Wide{a} * b) >> kFrac);
}

// sin or cos of x in [0, pi/2] by its Taylor series, starting from `term`
// (x for the sine, 1 for the cosine) at power `n`.
std::int64_t taylor(std::int64_t x2, std::int64_t term, std::int64_t n) {
  std::int64_t sum = 0;
  for (; term != 0; n += 2) {
    sum += term;
    term = -mul(term, x2) / ((n + 1) * (n + 2));
  }
  return sum;
}

// sin(2 pi r / full) for 0 <= r < full, full a multiple of 4: the angle is
// brought into the first quadrant, where the series converge fast.
std::int64_t sine_of_turn(std::int64_t r, std::int64_t full) {
  const std::int64_t quarter = full / 4;
  const std::int64_t rest = r % quarter;
  const auto x = static_cast<std::int64_t>(Wide{2 * kPi} * rest / full);
  const std::int64_t x2 = mul(x, x);
  switch (r / quarter) {
    case 0: return taylor(x2, x, 1);
    case 1: return taylor(x2, kOne, 0);
    case 2: return -taylor(x2, x, 1);
    default: return -taylor(x2, kOne, 0);
  }
}

// I0(2 sqrt(q)) = sum of q^k / (k!)^2, for q = num / den.
std::int64_t bessel_i0(std::int64_t num, std::int64_t den) {
  const auto q = static_cast<std::int64_t>((Wide{num} << kFrac) / den);
  std::int64_t sum = 0;
  std::int64_t term = kOne;
  for (std::int64_t k = 1; term != 0; ++k) {
    sum += term;
    term = mul(term, q) / (k * k);
  }
  return sum;
}

// The kernel, up to a constant factor, at u = n / (2 x phases) samples from
// its centre (0 <= n <= 2 x kHalfWidth x phases): 2 fc sinc(2 fc u) times the
// Kaiser window I0(beta sqrt(1 - (u / kHalfWidth)^2)). The window's own
// scale, 1 / I0(beta), is left out: the step is scaled to 1 at the end.
std::int64_t kernel_at(std::int64_t n, std::int64_t phases) {
  const std::int64_t edge = 2 * StepKernel::kHalfWidth * phases;
  const std::int64_t window =
      bessel_i0(kQuarterBetaSquared * (edge * edge - n * n), edge * edge);
  std::int64_t sinc = 2 * kOne * kCutoffNum / kCutoffDen;
  if (n != 0) {
    // sin(2 pi fc u) / (pi u), with 2 pi fc u = 2 pi x 21 n / (100 phases).
    const std::int64_t full = 2 * kCutoffDen * phases;
    const std::int64_t s = sine_of_turn(kCutoffNum * n % full, full);
    sinc = mul(s * 2 * phases, kInvPi) / n;
  }
  return mul(sinc, window);
}

// The minimum-phase step, {value, slope in samples} times 2^48, at
// kMinimumPoints points a sample over the 2 x kHalfWidth samples after the
// change; the last value is exactly 1.
constexpr std::int64_t kMinimumPoints = 32;
constexpr std::int64_t kMinimumStep[][2] = {
#include "tone/minimum_phase_step.inc"
};
constexpr std::int64_t kMinimumLast = 2 * StepKernel::kHalfWidth * kMinimumPoints;
static_assert(std::size(kMinimumStep) == kMinimumLast + 1);
static_assert(kMinimumStep[kMinimumLast][0] == kOne);

}  // namespace

StepKernel::StepKernel(StepPhase phase)
    : phase_(phase),
      integral_(new std::int64_t[std::size_t{kHalfWidth} * kMaxPhases + 1]),
      rows_(new std::uint32_t[std::size_t{kMaxPhases} * kTaps]),
      scaled_(new std::uint32_t[std::size_t{kFlipTables} * kMaxPhases * kTaps]) {}

const std::uint32_t* StepKernel::flip_rows(std::uint32_t swing) {
  if (swing == 0) return nullptr;
  if (const std::uint32_t* made = made_flip_rows(swing)) return made;
  for (unsigned i = 0; i < kFlipTables; ++i) {
    if (swings_[i] != 0) continue;
    std::uint32_t* to = scaled_.get() + std::size_t{i} * kMaxPhases * kTaps;
    for (std::size_t n = 0; n < std::size_t{phases_} * kTaps; ++n) to[n] = swing * rows_[n];
    swings_[i] = swing;
    return to;
  }
  return nullptr;
}

void StepKernel::build(std::uint32_t tick_step) {
  tick_step_ = tick_step;
  swings_.fill(0);
  phases_ = std::min(tick_step, kMaxPhases);
  const bool minimum = phase_ == StepPhase::minimum ||
                       (phase_ == StepPhase::by_rate && tick_step >= kMinimumPhaseFrom);
  lead_ = minimum ? -1 : kHalfWidth - 1;
  if (!minimum_phase()) integrate_kernel();

  // Row of phase d: the step's value at each sample minus its value at the
  // sample before, so that a row adds up to exactly the whole step.
  for (std::uint32_t d = 0; d < phases_; ++d) {
    std::uint32_t* r = rows_.get() + std::size_t{d} * kTaps;
    for (int k = 0; k < kTaps; ++k) {
      const std::int64_t g = std::int64_t{k - lead_} * phases_ - d;
      r[k] = k <= 2 * kHalfWidth ? step_at(g) - step_at(g - phases_) : 0;
    }
  }
}

void StepKernel::integrate_kernel() {
  const std::int64_t points = std::int64_t{kHalfWidth} * phases_;

  // Simpson's rule over each grid interval, with the kernel at the interval's
  // middle as well; the sums keep the factor 6 x phases of the rule.
  Wide sum = 0;
  std::int64_t left = kernel_at(0, phases_);
  integral_[0] = 0;
  for (std::int64_t g = 0; g < points; ++g) {
    const std::int64_t middle = kernel_at(2 * g + 1, phases_);
    const std::int64_t right = kernel_at(2 * g + 2, phases_);
    sum += Wide{left} + 4 * Wide{middle} + right;
    integral_[g + 1] = static_cast<std::int64_t>(sum >> 16);
    left = right;
  }
}

std::uint32_t StepKernel::step_at(std::int64_t g) const {
  if (minimum_phase()) return minimum_phase_step_at(g);
  const std::int64_t points = std::int64_t{kHalfWidth} * phases_;
  g = std::clamp(g, -points, points);
  const std::int64_t half = integral_[points];
  const std::int64_t num =
      g >= 0 ? half + integral_[g] : half - integral_[-g];
  return static_cast<std::uint32_t>(((Wide{num} << kStepBits) + half) /
                                    (2 * Wide{half}));
}

// Between two points of the table the step is the cubic that meets both
// values and both slopes (Hermite's): with x the place between them, 0..1,
// v0 (2x^3 - 3x^2 + 1) + v1 (3x^2 - 2x^3) + (s0 (x^3 - 2x^2 + x) + s1 (x^3 - x^2)) / points.
// Negative values (the step dips a little below 0 just after it starts)
// come out modulo 2^32, which the rows' differences undo.
std::uint32_t StepKernel::minimum_phase_step_at(std::int64_t g) const {
  const std::int64_t end = 2 * std::int64_t{kHalfWidth} * phases_;
  if (g <= 0) return 0;
  if (g >= end) return std::uint32_t{1} << kStepBits;
  const std::int64_t at = g * kMinimumPoints;
  const std::int64_t j = at / phases_;
  const auto x = static_cast<std::int64_t>((Wide{at - j * phases_} << kFrac) / phases_);
  const std::int64_t x2 = mul(x, x);
  const std::int64_t x3 = mul(x2, x);
  const std::int64_t* p0 = kMinimumStep[j];
  const std::int64_t* p1 = kMinimumStep[j + 1];
  const std::int64_t value =
      mul(2 * x3 - 3 * x2 + kOne, p0[0]) + mul(3 * x2 - 2 * x3, p1[0]) +
      (mul(x3 - 2 * x2 + x, p0[1]) + mul(x3 - x2, p1[1])) / kMinimumPoints;
  // To 1 << kStepBits from 2^kFrac, to the nearest with halves up (the
  // shift of a negative value floors).
  constexpr int kDrop = kFrac - kStepBits;
  return static_cast<std::uint32_t>((value + (std::int64_t{1} << (kDrop - 1))) >> kDrop);
}

std::uint32_t StepKernel::phase_of(std::uint32_t offset,
                                   std::uint32_t& carry) const {
  carry = 0;
  if (exact()) return offset;
  const std::uint64_t nearest =
      (2 * std::uint64_t{offset} * phases_ + tick_step_) / (2 * std::uint64_t{tick_step_});
  if (nearest == phases_) {
    carry = 1;
    return 0;
  }
  return static_cast<std::uint32_t>(nearest);
}

}  // namespace tinkra
