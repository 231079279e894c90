#include "tone/exact_renderer.h"

#include <algorithm>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include "tone/note.h"
#include "tone/wave.h"

namespace tinkra {

namespace {

// A tick step below this lets flip positions be walked in 32.32 fixed point
// without error over a whole buffer (see add_flips).
constexpr std::uint32_t kFixedPointTickLimit = 1u << 16;
// A wave that flips at most once per sample has t <= h, and h stays below the
// limit: the fixed-point walk serves every such wave.
static_assert(*std::max_element(TONE_PERIODS.begin(), TONE_PERIODS.end()) * 16u <
                  kFixedPointTickLimit,
              "a half period reaches the fixed-point limit");
static_assert((2 * std::uint64_t{MAX_RENDER_STRETCH} + 2) * 2 *
                      kFixedPointTickLimit <
                  (std::uint64_t{1} << 32),
              "the fixed-point walk would lose exactness");

__extension__ using Wide = unsigned __int128;

// floor(a * b / 2^32) for a below 2^32.
inline std::uint64_t scale_down(std::uint64_t a, std::uint64_t b) {
  return static_cast<std::uint64_t>((Wide{a} * b) >> 32);
}

// Both kinds of change array: 16-bit changes of a mix that may clip, and 8-bit
// ones, taken modulo 256, of a mix that cannot (see ExactRenderer::render).
template <typename Diff>
inline void add_change(Diff* diff, std::size_t at, int change) {
  diff[at] = static_cast<Diff>(diff[at] + change);
}

// Adds the flips of a wave with at most one flip per sample and returns their
// count. The k-th flip after sample 0 falls on sample floor((k*h - p1) / t)
// + 1; the positions are walked in 32.32 fixed point: position k is taken as
// (k*h - p1) / t + 1 / (2t), whose integer part is that of the exact
// quotient, since the quotient's fraction is a multiple of 1/t: the sum stays
// at least 1 / (2t) away from every integer. The start and the step come from
// reciprocals and are each rounded down by less than 2 / 2^32, so after k <=
// MAX_RENDER_STRETCH steps the walk lags by less than (2k + 2) / 2^32, which stays
// below 1 / (2t) for t < kFixedPointTickLimit: no integer part moves.
template <typename Diff>
std::uint32_t add_flips(const ExactRenderer::Reciprocals& recip, Diff* diff,
                        std::uint32_t count, std::uint32_t h, std::uint32_t t,
                        std::uint32_t p1, int change) {
  const std::uint32_t q = (h - p1) / t;
  const std::uint32_t r = (h - p1) % t;
  const std::uint64_t step = scale_down(h, recip.of_t);
  const std::uint64_t pos = (std::uint64_t{q} << 32) + scale_down(2 * r + 1, recip.of_2t);
  // Position k falls on sample (pos_k >> 32) + 1, and the call holds those
  // below count - 1: the flips are the positions below `last`.
  const std::uint64_t last = std::uint64_t{count - 1} << 32;
  const std::uint64_t flips = pos < last ? (last - pos + step - 1) / step : 0;
  // The walk split into its integer part, an index from diff + 1, and its
  // fraction, held in the top half of a 64-bit number so that it carries out
  // of it: one add and one add-with-carry a flip.
  Diff* const after = diff + 1;
  std::uint64_t at = pos >> 32;
  std::uint64_t fraction = pos << 32;
  const std::uint64_t step_at = step >> 32;
  const std::uint64_t step_fraction = step << 32;
  auto add_then_advance = [&](int by) {
    add_change(after, at, by);
    const bool carry = __builtin_add_overflow(fraction, step_fraction, &fraction);
    at += step_at + carry;
  };
  // Eight flips a step: they change the mix in alternate directions.
  for (std::uint64_t i = flips / 8; i != 0; --i) {
    for (int k = 0; k < 4; ++k) {
      add_then_advance(change);
      add_then_advance(-change);
    }
  }
  for (std::uint64_t k = 0; k < flips % 8; ++k) {
    add_then_advance((k & 1) ? -change : change);
  }
  return static_cast<std::uint32_t>(flips);
}

// Adds one sounding channel's contributions over `count` samples to `diff` as
// changes: diff[j] holds how much the mix at sample j differs from sample
// j - 1. Between two flips a channel adds the same value to every sample, so
// the cost is one step per flip, not per sample.
template <typename Diff>
void add_channel(const ExactRenderer::Reciprocals& recip, Channel& ch,
                 std::uint32_t t, Diff* diff, std::uint32_t count) {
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
  // Here t <= h, and no half period reaches kFixedPointTickLimit.
  const std::uint32_t flips = add_flips(recip, diff, count, h, t, p1, change);
  const std::uint64_t ticks =
      p1 + std::uint64_t{count - 1} * t - std::uint64_t{flips} * h;
  ch.phase = static_cast<std::uint32_t>(ticks);
  if (flips & 1) ch.polarity = static_cast<std::int8_t>(-ch.polarity);
}

#if defined(__SSE2__)
// The eight 16-bit values of `x` as 32-bit frames at `out`.
inline void store_wide(Frame* out, __m128i x) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4),
                   _mm_srai_epi32(_mm_unpackhi_epi16(x, x), 16));
}
#endif

// Turns the changes into frames: the running sum of diff. Leaves diff all
// zero for the next call.
void sum_changes(std::int16_t* diff, Frame* out, std::uint32_t count) {
  std::uint32_t j = 0;
  int sum = 0;
#if defined(__SSE2__)
  // Sixteen samples a step: a prefix sum within each register of eight, plus
  // the running total carried in every lane.
  __m128i carry = _mm_setzero_si128();
  auto prefix = [&](__m128i x) {
    x = _mm_add_epi16(x, _mm_slli_si128(x, 2));
    x = _mm_add_epi16(x, _mm_slli_si128(x, 4));
    x = _mm_add_epi16(x, _mm_slli_si128(x, 8));
    x = _mm_add_epi16(x, carry);
    carry = _mm_shuffle_epi32(_mm_shufflehi_epi16(x, 0xFF), 0xFF);
    return x;
  };
  for (; j + 16 <= count; j += 16) {
    __m128i* d = reinterpret_cast<__m128i*>(diff + j);
    const __m128i a = prefix(_mm_load_si128(d));
    const __m128i b = prefix(_mm_load_si128(d + 1));
    _mm_store_si128(d, _mm_setzero_si128());
    _mm_store_si128(d + 1, _mm_setzero_si128());
    store_wide(out + j, a);
    store_wide(out + j + 8, b);
  }
  sum = static_cast<std::int16_t>(_mm_cvtsi128_si32(carry));
#endif
  for (; j < count; ++j) {
    sum += diff[j];
    diff[j] = 0;
    out[j] = sum;
  }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TINKRA_WIDE_SUMS 1
// 32 samples a step, on processors that have the instructions: a prefix sum
// within each half of the register, the first half's total added into the
// second, and the running total carried in every lane. Makes the first
// count / 32 * 32 frames, moves `sum` on past them and returns how many.
__attribute__((target("avx2"))) std::uint32_t sum_unclipped_wide(
    std::uint8_t* diff, Frame* out, std::uint32_t count, std::uint8_t& sum) {
  const __m256i last_byte = _mm256_set1_epi8(15);
  __m256i carry = _mm256_set1_epi8(static_cast<char>(sum));
  const std::uint32_t whole = count / 32 * 32;
  auto* d = reinterpret_cast<__m256i*>(diff);
  auto* const end = d + whole / 32;
  auto* to = reinterpret_cast<__m256i*>(out);
#pragma GCC unroll 4
  for (; d != end; ++d, to += 4) {
    __m256i x = _mm256_load_si256(d);
    x = _mm256_add_epi8(x, _mm256_slli_si256(x, 1));
    x = _mm256_add_epi8(x, _mm256_slli_si256(x, 2));
    x = _mm256_add_epi8(x, _mm256_slli_si256(x, 4));
    x = _mm256_add_epi8(x, _mm256_slli_si256(x, 8));
    // Each half's total in every lane of that half; the first half's moved
    // up into the second, with zero below.
    const __m256i halves = _mm256_shuffle_epi8(x, last_byte);
    x = _mm256_add_epi8(x, _mm256_permute2x128_si256(halves, halves, 0x08));
    x = _mm256_add_epi8(x, carry);
    carry = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(x, last_byte), 0xFF);
    // The sums are the frames themselves, as signed bytes: they wait in
    // the changes' place to be widened, which is then cleared.
    _mm256_store_si256(d, x);
    const auto* sums = reinterpret_cast<const __m128i*>(d);
    for (int k = 0; k < 4; ++k) {
      _mm256_storeu_si256(to + k, _mm256_cvtepi8_epi32(_mm_loadl_epi64(
                                      reinterpret_cast<const __m128i*>(
                                          reinterpret_cast<const std::uint8_t*>(sums) + 8 * k))));
    }
    _mm256_store_si256(d, _mm256_setzero_si256());
  }
  sum = static_cast<std::uint8_t>(_mm256_cvtsi256_si32(carry));
  return whole;
}

bool has_wide_sums() { return __builtin_cpu_supports("avx2") != 0; }
#else
bool has_wide_sums() { return false; }
#endif

// Turns 8-bit changes into frames: their running sum modulo 256, read as a
// signed byte. Exact for a mix that stays within -127..127. Leaves diff all
// zero.
void sum_unclipped_changes(std::uint8_t* diff, Frame* out, std::uint32_t count, bool wide) {
  std::uint32_t j = 0;
  std::uint8_t sum = 0;
#if defined(TINKRA_WIDE_SUMS)
  if (wide) j = sum_unclipped_wide(diff, out, count, sum);
#else
  (void)wide;
#endif
#if defined(__SSE2__)
  // Sixteen samples a step: a prefix sum within the register, plus the
  // running total carried in every lane.
  __m128i carry = _mm_set1_epi8(static_cast<char>(sum));
  for (; j + 16 <= count; j += 16) {
    __m128i* d = reinterpret_cast<__m128i*>(diff + j);
    __m128i x = _mm_load_si128(d);
    _mm_store_si128(d, _mm_setzero_si128());
    x = _mm_add_epi8(x, _mm_slli_si128(x, 1));
    x = _mm_add_epi8(x, _mm_slli_si128(x, 2));
    x = _mm_add_epi8(x, _mm_slli_si128(x, 4));
    x = _mm_add_epi8(x, _mm_slli_si128(x, 8));
    x = _mm_add_epi8(x, carry);
    // Each byte to the top of a 16-bit lane, then down with its sign.
    store_wide(out + j, _mm_srai_epi16(_mm_unpacklo_epi8(x, x), 8));
    store_wide(out + j + 8, _mm_srai_epi16(_mm_unpackhi_epi8(x, x), 8));
    // The last byte into every lane.
    carry = _mm_unpackhi_epi8(x, x);
    carry = _mm_shuffle_epi32(_mm_shufflehi_epi16(carry, 0xFF), 0xFF);
  }
  sum = static_cast<std::uint8_t>(_mm_cvtsi128_si32(carry));
#endif
  for (; j < count; ++j) {
    sum = static_cast<std::uint8_t>(sum + diff[j]);
    diff[j] = 0;
    out[j] = static_cast<std::int8_t>(sum);
  }
}

}  // namespace

ExactRenderer::Reciprocals::Reciprocals(std::uint32_t t)
    : tick_step(t),
      // 2^64 does not fit; from 2^64 - 1 a quotient comes out at most one
      // lower, which the error bound of add_flips allows for.
      of_t(~std::uint64_t{0} / t),
      of_2t(~std::uint64_t{0} / (2 * std::uint64_t{t})) {}

ExactRenderer::ExactRenderer(bool wide_sums)
    : wide_sums_(wide_sums && has_wide_sums()) {}

void ExactRenderer::begin(const Stretch& stretch) {
  if (recip_.tick_step != stretch.tick_step) {
    recip_ = Reciprocals(stretch.tick_step);
  }
  copy_taken(stretch, channels_);
}

void ExactRenderer::render(Frame* out, std::uint32_t count) {
  const std::uint32_t t = recip_.tick_step;
  // The loudest the mix can be: if it stays within -127..127, 8-bit changes
  // taken modulo 256 give the frames exactly, sixteen to a register.
  int reach = 0;
  for (const Channel& ch : channels_) {
    if (ch.half_period == 0) continue;
    reach += std::max(std::abs(contribution(1, ch.volume)),
                      std::abs(contribution(-1, ch.volume)));
  }
  if (reach <= 127) {
    for (Channel& ch : channels_) {
      if (ch.half_period != 0) add_channel(recip_, ch, t, small_diff_, count);
    }
    sum_unclipped_changes(small_diff_, out, count, wide_sums_);
  } else {
    for (Channel& ch : channels_) {
      if (ch.half_period != 0) add_channel(recip_, ch, t, diff_, count);
    }
    sum_changes(diff_, out, count);
  }
}

}  // namespace tinkra
