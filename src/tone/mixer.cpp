#include "tone/mixer.h"

namespace tinkra {

namespace {

// A tick step below this lets flip positions be walked in 32.32 fixed point
// without error over a whole buffer (see add_flips_fixed).
constexpr std::uint32_t kFixedPointTickLimit = 1u << 16;
static_assert((2 * std::uint64_t{FILEBUF_SIZE} + 2) * 2 * kFixedPointTickLimit <
                  (std::uint64_t{1} << 32),
              "the fixed-point walk would lose exactness");

__extension__ using Wide = unsigned __int128;

// floor(a * b / 2^32) for a below 2^32.
inline std::uint64_t scale_down(std::uint64_t a, std::uint64_t b) {
  return static_cast<std::uint64_t>((Wide{a} * b) >> 32);
}

// Reciprocals of the tick step, made once per tick step: they replace the
// divisions that every stretch of every channel would otherwise need.
struct Reciprocals {
  std::uint32_t tick_step = 0;
  std::uint64_t of_t = 0;       // floor(2^64 / t)
  std::uint64_t of_2t = 0;      // floor(2^64 / 2t)
};

const Reciprocals& reciprocals_for(std::uint32_t t) {
  static Reciprocals r;
  if (r.tick_step != t) {
    r.tick_step = t;
    // 2^64 does not fit; from 2^64 - 1 a quotient comes out at most one
    // lower, which the error bound of add_flips_fixed allows for.
    r.of_t = ~std::uint64_t{0} / t;
    r.of_2t = ~std::uint64_t{0} / (2 * std::uint64_t{t});
  }
  return r;
}

inline void add_change(std::int16_t* diff, std::uint32_t at, int change) {
  diff[at] = static_cast<std::int16_t>(diff[at] + change);
}

// The flips of a wave with at most one flip per sample, walked exactly: the
// k-th flip after sample 0 falls on sample floor((k*h - p1) / t) + 1, with the
// quotient carried from flip to flip with its remainder. Returns the count.
std::uint32_t add_flips_exact(std::int16_t* diff, std::uint32_t count,
                              std::uint32_t h, std::uint32_t t,
                              std::uint32_t p1, int change) {
  const std::uint32_t step_q = h / t;
  const std::uint32_t step_r = h % t;
  std::uint32_t q = (h - p1) / t;
  std::uint32_t r = (h - p1) % t;
  std::uint32_t flips = 0;
  for (std::uint32_t at = q + 1; at < count; at = q + 1) {
    add_change(diff, at, change);
    change = -change;
    ++flips;
    r += step_r;
    std::uint32_t carry = r >= t;
    r -= t & (0u - carry);
    q += step_q + carry;
  }
  return flips;
}

// The same flips, walked in 32.32 fixed point: position k is taken as
// (k*h - p1) / t + 1 / (2t), whose integer part is that of the exact
// quotient, since the quotient's fraction is a multiple of 1/t: the sum stays
// at least 1 / (2t) away from every integer. The start and the step come from
// reciprocals and are each rounded down by less than 2 / 2^32, so after k <=
// FILEBUF_SIZE steps the walk lags by less than (2k + 2) / 2^32, which stays
// below 1 / (2t) for t < kFixedPointTickLimit: no integer part moves.
std::uint32_t add_flips_fixed(std::int16_t* diff, std::uint32_t count,
                              std::uint32_t h, std::uint32_t t,
                              std::uint32_t p1, int change) {
  const Reciprocals& recip = reciprocals_for(t);
  const std::uint32_t q = (h - p1) / t;
  const std::uint32_t r = (h - p1) % t;
  const std::uint64_t step = scale_down(h, recip.of_t);
  std::uint64_t pos = (std::uint64_t{q} << 32) + scale_down(2 * r + 1, recip.of_2t);
  // Position k falls on sample (pos >> 32) + 1: index from diff + 1.
  std::int16_t* const after = diff + 1;
  const std::uint64_t last = std::uint64_t{count - 1} << 32;
  std::uint32_t flips = 0;
  // Two flips a step: they change the mix in opposite directions.
  if (last > step) {
    const std::uint64_t last_pair = last - step;
    while (pos < last_pair) {
      add_change(after, static_cast<std::uint32_t>(pos >> 32), change);
      add_change(after, static_cast<std::uint32_t>((pos + step) >> 32), -change);
      pos += 2 * step;
      flips += 2;
    }
  }
  if (pos < last) {
    add_change(after, static_cast<std::uint32_t>(pos >> 32), change);
    ++flips;
  }
  return flips;
}

// Adds one sounding channel's contributions over `count` samples to `diff` as
// changes: diff[j] holds how much the mix at sample j differs from sample
// j - 1. Between two flips a channel adds the same value to every sample, so
// the cost is one step per flip, not per sample.
void add_channel(Channel& ch, std::uint32_t t, std::int16_t* diff,
                 std::uint32_t count) {
  const std::uint32_t h = ch.half_period;
  const int plus = contribution(1, ch.volume);
  const int minus = contribution(-1, ch.volume);

  // The first sample may flip several times: a new note can start with its
  // phase above its own half period.
  advance_wave(ch, t);
  int current = ch.polarity > 0 ? plus : minus;
  add_change(diff, 0, current);

  if (h < t) {
    // A wave that flips at least once per sample: step sample by sample.
    for (std::uint32_t j = 1; j < count; ++j) {
      advance_wave(ch, t);
      int next = ch.polarity > 0 ? plus : minus;
      add_change(diff, j, next - current);
      current = next;
    }
    return;
  }

  const std::uint32_t p1 = ch.phase;  // in 1..h
  const int change = (current == plus ? minus : plus) - current;
  const std::uint32_t flips =
      t < kFixedPointTickLimit ? add_flips_fixed(diff, count, h, t, p1, change)
                               : add_flips_exact(diff, count, h, t, p1, change);
  const std::uint64_t ticks =
      p1 + std::uint64_t{count - 1} * t - std::uint64_t{flips} * h;
  ch.phase = static_cast<std::uint32_t>(ticks);
  if (flips & 1) ch.polarity = static_cast<std::int8_t>(-ch.polarity);
}

}  // namespace

void mix_samples(std::array<Channel, CHANNEL_COUNT>& channels,
                 std::uint32_t tick_step, std::int16_t* changes,
                 std::uint32_t count, int& last_sum) {
  add_change(changes, 0, -last_sum);
  int sum = 0;
  for (Channel& ch : channels) {
    if (ch.half_period == 0) continue;  // silent: adds nothing
    add_channel(ch, tick_step, changes, count);
    sum += contribution(ch.polarity, ch.volume);
  }
  last_sum = sum;
}

}  // namespace tinkra
