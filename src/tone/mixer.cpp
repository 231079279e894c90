#include "tone/mixer.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tinkra {

namespace {

// A tick step below this lets flip positions be walked in 32.32 fixed point
// without error over a whole buffer (see add_flips_fixed).
constexpr std::uint32_t kFixedPointTickLimit = 1u << 18;
static_assert(static_cast<std::uint64_t>(FILEBUF_SIZE) * 2 *
                  kFixedPointTickLimit <= (std::uint64_t{1} << 32),
              "the fixed-point walk would lose exactness");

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

// The same flips, walked in 32.32 fixed point: position k is
// floor((k*h - p1) / t + 1 / (2t)), the same integer part as the exact
// quotient, since its fraction is a multiple of 1/t. Adding the rounded-down
// step h/t k times loses less than k / 2^32, which stays below 1 / (2t) for
// t < kFixedPointTickLimit and k <= FILEBUF_SIZE, so no integer part moves.
std::uint32_t add_flips_fixed(std::int16_t* diff, std::uint32_t count,
                              std::uint32_t h, std::uint32_t t,
                              std::uint32_t p1, int change) {
  const std::uint64_t step = (std::uint64_t{h} << 32) / t;
  std::uint64_t pos =
      ((2 * std::uint64_t{h - p1} + 1) << 32) / (2 * std::uint64_t{t});
  const std::uint64_t last = std::uint64_t{count - 1} << 32;
  std::uint32_t flips = 0;
  // Two flips a step: they change the mix in opposite directions.
  while (pos + step < last) {
    add_change(diff, static_cast<std::uint32_t>(pos >> 32) + 1, change);
    pos += step;
    add_change(diff, static_cast<std::uint32_t>(pos >> 32) + 1, -change);
    pos += step;
    flips += 2;
  }
  if (pos < last) {
    add_change(diff, static_cast<std::uint32_t>(pos >> 32) + 1, change);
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

// Turns the changes into samples: the running sum of diff, clipped, as bytes
// around 128. Leaves diff all zero for the next call.
void sum_changes(std::int16_t* diff, std::uint8_t* out, std::uint32_t count) {
  std::uint32_t j = 0;
  int sum = 0;
#if defined(__SSE2__)
  // Sixteen samples a step: a prefix sum within each register of eight, plus
  // the running total carried in every lane.
  const __m128i high = _mm_set1_epi16(127);
  const __m128i low = _mm_set1_epi16(-127);
  const __m128i zero_line = _mm_set1_epi16(128);
  __m128i carry = _mm_setzero_si128();
  auto prefix = [&](__m128i x) {
    x = _mm_add_epi16(x, _mm_slli_si128(x, 2));
    x = _mm_add_epi16(x, _mm_slli_si128(x, 4));
    x = _mm_add_epi16(x, _mm_slli_si128(x, 8));
    x = _mm_add_epi16(x, carry);
    carry = _mm_shuffle_epi32(_mm_shufflehi_epi16(x, 0xFF), 0xFF);
    return _mm_add_epi16(_mm_max_epi16(_mm_min_epi16(x, high), low), zero_line);
  };
  for (; j + 16 <= count; j += 16) {
    __m128i* d = reinterpret_cast<__m128i*>(diff + j);
    __m128i a = prefix(_mm_loadu_si128(d));
    __m128i b = prefix(_mm_loadu_si128(d + 1));
    _mm_storeu_si128(d, _mm_setzero_si128());
    _mm_storeu_si128(d + 1, _mm_setzero_si128());
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), _mm_packus_epi16(a, b));
  }
  sum = static_cast<std::int16_t>(_mm_cvtsi128_si32(carry));
#endif
  for (; j < count; ++j) {
    sum += diff[j];
    diff[j] = 0;
    out[j] = sample_from_sum(sum);
  }
}

}  // namespace

void mix_samples(std::array<Channel, CHANNEL_COUNT>& channels,
                 std::uint32_t tick_step, std::uint8_t* out,
                 std::uint32_t count) {
  // All zero between calls: sum_changes clears what add_channel wrote.
  alignas(64) static std::int16_t diff[FILEBUF_SIZE];
  for (Channel& ch : channels) {
    if (ch.half_period != 0) add_channel(ch, tick_step, diff, count);
  }
  sum_changes(diff, out, count);
}

}  // namespace tinkra
