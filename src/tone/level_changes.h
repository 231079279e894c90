#pragma once
// Where a voice's square wave becomes level changes: the one place that works
// out when a wave flips. A buffer keeps a VoiceLevels for each voice it takes,
// hands it the tone that each stretch brings, and is handed back every change
// of the voice's level as (sample, offset, step); it adds the steps and never
// sees a tone period or a volume.
//
// Time: sample j of a play() call stands for the ticks from j x t to
// (j + 1) x t after the call's start (t: the tick step), and is the wave's
// level at its end, as the per-sample loop makes it. A change yielded for
// sample j with offset o lies at tick j x t + o: a flip inside the sample
// (0 <= o < t), or a change of tone that came in the sample before but
// shows first in this one (o < 0). The exact buffer needs j, the
// band-limited one the tick.

#include <algorithm>
#include <cstdint>

#include "tone/note.h"

namespace tinkra {

// A voice's tone as a stretch begins: ticks between two flips of its wave
// (0: silent) and its volume, as the score's commands set them.
struct VoiceTone {
  std::uint32_t half_period = 0;
  std::uint8_t volume = 8;
};

// What a sounding voice adds to the mix: polarity x volume x 2, reduced to
// its low 8 bits read as a signed value (+-2 x volume for volumes 0..15).
inline int contribution(int polarity, std::uint8_t volume) {
  return static_cast<std::int8_t>(static_cast<std::uint8_t>(polarity * volume * 2));
}

// The samples over which a wave's flips are walked in one piece.
inline constexpr std::uint32_t MAX_FLIP_WALK = 8192;

class VoiceLevels {
 public:
  VoiceLevels() = default;
  // With `hush_folded`, a wave that flips at least once a sample (its pitch
  // at or above half the sampling rate) is silent instead of folding down
  // to a wrong pitch; its wave still runs.
  explicit VoiceLevels(bool hush_folded) : hush_(hush_folded) {}

  // The voice's tone from the next play() on; the change came `lead` ticks
  // before the next sample's start (0 for a voice that kept its tone; at
  // most one tick step counts).
  void start(const VoiceTone& tone, std::uint32_t lead, std::uint32_t tick_step) {
    if (tick_step != t_) set_tick_step(tick_step);
    half_ = tone.half_period;
    const bool sounding = sounds(tone, tick_step, hush_);
    plus_ = sounding ? contribution(1, tone.volume) : 0;
    minus_ = sounding ? contribution(-1, tone.volume) : 0;
    hushed_ = half_ != 0 && !sounding;
    reach_ = static_cast<int>(std::max(size_of(plus_), size_of(minus_)));
    // A change placed further back would reach into samples already made.
    lead_ = std::min(lead, t_);
    pending_ = true;
  }

  // Calls add.step(sample, offset, change) for a change of tone and
  // add.flip(sample, offset, change) for each flip of the wave, over the
  // next `count` samples (1 to MAX_FLIP_WALK), and runs the wave on. The
  // changes of one voice come in time order, but for a change of tone that
  // rescales a flip made after it in the sample before: both lie before
  // sample 0, and together they bring the level to the new tone's. Every
  // flip of one call changes the level by swing(), up and down in turn.
  template <typename Add>
  void play(std::uint32_t count, Add&& add);
  // The same with no changes handed out.
  void skip(std::uint32_t count) {
    struct None {
      void step(std::size_t, std::int64_t, int) {}
      void flip(std::size_t, std::int64_t, int) {}
    } none;
    play(count, none);
  }

  // The level after the last sample played.
  int level() const { return level_; }
  // The largest size the level takes until the next start().
  int reach() const { return reach_; }
  // The size of every flip until the next start().
  std::uint32_t swing() const { return size_of(plus_ - minus_); }
  // The same for a voice of `tone` at `tick_step`, before it starts.
  static std::uint32_t swing_of(const VoiceTone& tone, std::uint32_t tick_step,
                                bool hush_folded) {
    if (!sounds(tone, tick_step, hush_folded)) return 0;
    return size_of(contribution(1, tone.volume) - contribution(-1, tone.volume));
  }
  // About how many flips a sample the wave makes until the next start()
  // (0 for a silent or hushed one): a measure of the work it brings.
  double flips_per_sample() const {
    return half_ == 0 || hushed_ ? 0.0 : static_cast<double>(t_) / half_;
  }
  // The same for a voice of `tone` at `tick_step`, before it starts.
  static double flips_per_sample(const VoiceTone& tone, std::uint32_t tick_step,
                                 bool hush_folded) {
    if (!sounds(tone, tick_step, hush_folded)) return 0.0;
    return static_cast<double>(tick_step) / tone.half_period;
  }

 private:
  // A tick step below this lets flip positions be walked in 32.32 fixed
  // point without error over a whole walk (see walk()).
  static constexpr std::uint32_t kFixedPointTickLimit = 1u << 16;
  // A flip older than this is as good as none.
  static constexpr std::uint64_t kLongAgo = std::uint64_t{1} << 62;

  void set_tick_step(std::uint32_t t) {
    t_ = t;
    // 2^64 does not fit; from 2^64 - 1 a quotient comes out at most one
    // lower, which the error bound of walk() allows for.
    of_t_ = ~std::uint64_t{0} / t;
    of_2t_ = ~std::uint64_t{0} / (2 * std::uint64_t{t});
  }
  static bool sounds(const VoiceTone& tone, std::uint32_t tick_step, bool hush_folded) {
    return tone.half_period != 0 && !(hush_folded && tone.half_period <= tick_step);
  }
  static std::uint32_t size_of(int v) { return static_cast<std::uint32_t>(v < 0 ? -v : v); }
  int level_at(int polarity) const { return polarity > 0 ? plus_ : minus_; }
  template <typename Add>
  std::uint32_t walk(std::uint32_t count, std::uint32_t r, int change, Add& add) const;

  std::uint32_t t_ = 0;
  std::uint64_t of_t_ = 0;   // floor((2^64 - 1) / t)
  std::uint64_t of_2t_ = 0;  // floor((2^64 - 1) / 2t)
  // The wave: ticks into its half wave, ticks between flips, its sign.
  std::uint32_t phase_ = 0;
  std::uint32_t half_ = 0;
  int polarity_ = 1;
  // The levels at either sign; both 0 for a silent or hushed wave.
  int plus_ = 0;
  int minus_ = 0;
  int reach_ = 0;
  bool hushed_ = false;
  bool hush_ = false;
  // The level handed out so far, the ticks since its last flip (to the end
  // of the last sample played) and the change that flip made.
  int level_ = 0;
  std::uint64_t flip_age_ = ~std::uint64_t{0};
  int flip_step_ = 0;
  std::uint32_t lead_ = 0;
  bool pending_ = false;
};

static_assert(*std::max_element(TONE_PERIODS.begin(), TONE_PERIODS.end()) * 16u < (1u << 16),
              "a half period reaches the fixed-point limit");
static_assert((2 * std::uint64_t{MAX_FLIP_WALK} + 3) * 2 * (1u << 16) < (std::uint64_t{1} << 32),
              "the fixed-point walk would lose exactness");

template <typename Add>
void VoiceLevels::play(std::uint32_t count, Add&& add) {
  const std::uint32_t t = t_;
  const std::uint32_t h = half_;
  const int target = level_at(polarity_);
  if (pending_) {
    pending_ = false;
    const auto lead = static_cast<std::int64_t>(lead_);
    if (flip_age_ < lead_) {
      // The old wave flipped after the change: that flip is rescaled to
      // the new tone's levels.
      const int before_old = level_ - flip_step_;
      const int before_new = level_at(-polarity_);
      add.step(0, -lead, before_new - before_old);
      add.step(0, -static_cast<std::int64_t>(flip_age_), target - before_new - flip_step_);
      flip_step_ = target - before_new;
    } else {
      add.step(0, -lead, target - level_);
    }
    level_ = target;
  }
  const std::uint64_t ticks = std::uint64_t{count} * t;
  if (flip_age_ < kLongAgo) flip_age_ += ticks;
  if (h == 0) return;
  if (hushed_) {
    // Silent, but the wave runs on.
    const std::uint64_t total = phase_ + ticks;
    const std::uint64_t flips = total > h ? (total - 1) / h : 0;
    phase_ = static_cast<std::uint32_t>(total - flips * h);
    if (flips & 1) polarity_ = -polarity_;
    return;
  }

  std::uint32_t r = phase_;
  if (r > h) {
    // A new tone that starts with its phase past its own half period: the
    // flips it owes come at once, at the start.
    const std::uint32_t owed = (r - 1) / h;
    r -= owed * h;
    if (owed & 1) {
      polarity_ = -polarity_;
      const int next = level_at(polarity_);
      add.step(0, 0, next - level_);
      flip_step_ = next - level_;
      flip_age_ = ticks;
      level_ = next;
    }
  }

  if (h < t) {
    // Several flips a sample: a sample shows only their sum, given at its
    // start.
    std::uint32_t phase = r;
    for (std::uint32_t j = 0; j < count; ++j) {
      phase += t;
      const std::uint32_t flips = (phase - 1) / h;
      phase -= flips * h;
      if (flips & 1) {
        polarity_ = -polarity_;
        const int next = level_at(polarity_);
        add.step(j, 0, next - level_);
        flip_step_ = next - level_;
        level_ = next;
      }
    }
    flip_age_ = phase;
    phase_ = phase;
    return;
  }

  // Flip k (from 0) lies h - r + k x h ticks after the start.
  const int change = level_at(-polarity_) - level_;
  const std::uint32_t flips = walk(count, r, change, add);
  phase_ = static_cast<std::uint32_t>(r + ticks - std::uint64_t{flips} * h);
  if (flips == 0) return;
  if (flips & 1) polarity_ = -polarity_;
  flip_step_ = (flips & 1) ? change : -change;
  level_ += (flips & 1) ? change : 0;
  flip_age_ = phase_;
}

// The flips of a wave with at most one flip a sample; returns their count.
// Flip k falls in sample floor(T / t), T = h - r + k x h, at offset T mod t.
// The positions T / t are walked in 32.32 fixed point, each taken as
// T / t + 1 / (2t): its integer part is that of the exact quotient, whose
// fraction is a multiple of 1/t, so the sum stays at least 1 / (2t) away
// from every integer. The start and the step come from reciprocals and are
// each rounded down by less than 2 / 2^32, so after k <= MAX_FLIP_WALK steps
// the walk lags by less than (2k + 2) / 2^32, which stays below 1 / (2t) for
// t < kFixedPointTickLimit with room for the offset's own rounding: no
// sample moves, and the fraction times t rounded down is the offset.
template <typename Add>
std::uint32_t VoiceLevels::walk(std::uint32_t count, std::uint32_t r, int change,
                                Add& add) const {
  const std::uint32_t t = t_;
  const std::uint32_t h = half_;
  const std::uint64_t ticks = std::uint64_t{count} * t;
  if (h >= kFixedPointTickLimit) {
    // Beyond the table's periods: tick by tick.
    std::uint32_t flips = 0;
    for (std::uint64_t at = h - r; at < ticks; at += h, ++flips) {
      add.flip(static_cast<std::size_t>(at / t), static_cast<std::int64_t>(at % t),
               (flips & 1) ? -change : change);
    }
    return flips;
  }
  auto scale_down = [](std::uint64_t a, std::uint64_t b) {
    __extension__ using Wide = unsigned __int128;
    return static_cast<std::uint64_t>((Wide{a} * b) >> 32);
  };
  const std::uint32_t q = (h - r) / t;
  const std::uint32_t rest = (h - r) % t;
  const std::uint64_t step = scale_down(h, of_t_);
  const std::uint64_t pos = (std::uint64_t{q} << 32) + scale_down(2 * rest + 1, of_2t_);
  const std::uint64_t last = std::uint64_t{count} << 32;
  const std::uint64_t flips = pos < last ? (last - pos + step - 1) / step : 0;
  // The walk split into its integer part, the sample, and its fraction,
  // held in the top half of a 64-bit number so that it carries out of it:
  // one add and one add-with-carry a flip.
  std::uint64_t at = pos >> 32;
  std::uint64_t fraction = pos << 32;
  const std::uint64_t step_at = step >> 32;
  const std::uint64_t step_fraction = step << 32;
  auto flip_then_advance = [&](int by) {
    add.flip(static_cast<std::size_t>(at),
             static_cast<std::int64_t>(((fraction >> 32) * t) >> 32), by);
    const bool carry = __builtin_add_overflow(fraction, step_fraction, &fraction);
    at += step_at + carry;
  };
  // Eight flips a step: they change the level up and down in turn.
  for (std::uint64_t i = flips / 8; i != 0; --i) {
    for (int k = 0; k < 4; ++k) {
      flip_then_advance(change);
      flip_then_advance(-change);
    }
  }
  for (std::uint64_t k = 0; k < flips % 8; ++k) flip_then_advance((k & 1) ? -change : change);
  return static_cast<std::uint32_t>(flips);
}

}  // namespace tinkra
