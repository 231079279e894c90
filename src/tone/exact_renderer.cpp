#include "tone/exact_renderer.h"

#include <algorithm>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include "tone/wave.h"

namespace tinkra {

namespace {

static_assert(MAX_RENDER_STRETCH <= MAX_FLIP_WALK, "a render() call walks its flips at once");

// Both kinds of change array: 16-bit changes of a mix that may clip, and 8-bit
// ones, taken modulo 256, of a mix that cannot (see ExactRenderer::render).
// Between two changes a voice adds the same value to every sample, so the
// cost is one step per change, not per sample.
template <typename Diff>
struct AddChanges {
  Diff* diff;
  void step(std::size_t sample, std::int64_t, int change) {
    diff[sample] = static_cast<Diff>(diff[sample] + change);
  }
  void flip(std::size_t sample, std::int64_t offset, int change) { step(sample, offset, change); }
};

// Adds the changes of every voice in `taken` (bit k: voice k) over `count`
// samples to `diff`; returns the mix's level after them.
template <typename Diff>
inline int add_voices(std::array<VoiceLevels, CHANNEL_COUNT>& levels, unsigned taken,
                      Diff* diff, std::uint32_t count) {
  AddChanges<Diff> add{diff};
  int level = 0;
  for (std::size_t k = 0; k < CHANNEL_COUNT; ++k) {
    if (!((taken >> k) & 1)) continue;
    levels[k].play(count, add);
    level += levels[k].level();
  }
  return level;
}

#if defined(__SSE2__)
// The eight 16-bit values of `x` as 32-bit frames at `out`.
inline void store_wide(Frame* out, __m128i x) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4),
                   _mm_srai_epi32(_mm_unpackhi_epi16(x, x), 16));
}
#endif

// Turns the changes into frames: the running sum of diff from `sum`. Leaves
// diff all zero for the next call.
void sum_changes(std::int16_t* diff, Frame* out, std::uint32_t count, int sum) {
  std::uint32_t j = 0;
#if defined(__SSE2__)
  // Sixteen samples a step: a prefix sum within each register of eight, plus
  // the running total carried in every lane.
  __m128i carry = _mm_set1_epi16(static_cast<std::int16_t>(sum));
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
// `Out`: Frame, or std::int8_t for frames kept narrow.
template <typename Out>
__attribute__((target("avx2"))) std::uint32_t sum_unclipped_wide(
    std::uint8_t* diff, Out* out, std::uint32_t count, std::uint8_t& sum) {
  const __m256i last_byte = _mm256_set1_epi8(15);
  __m256i carry = _mm256_set1_epi8(static_cast<char>(sum));
  const std::uint32_t whole = count / 32 * 32;
  auto* d = reinterpret_cast<__m256i*>(diff);
  auto* const end = d + whole / 32;
  auto* to = reinterpret_cast<__m256i*>(out);
#pragma GCC unroll 4
  for (; d != end; ++d, to += sizeof(Out)) {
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
    if constexpr (sizeof(Out) == 1) {
      // The sums are the narrow frames themselves.
      _mm256_storeu_si256(to, x);
      _mm256_store_si256(d, _mm256_setzero_si256());
      continue;
    }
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

// Turns 8-bit changes into frames: their running sum modulo 256 from
// `level`, read as a signed byte. Exact for a mix that stays within
// -127..127. Leaves diff all zero. `Out` as sum_unclipped_wide takes it.
template <typename Out>
void sum_unclipped_changes(std::uint8_t* diff, Out* out, std::uint32_t count, bool wide,
                           int level) {
  std::uint32_t j = 0;
  auto sum = static_cast<std::uint8_t>(level);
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
    if constexpr (sizeof(Out) == 1) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), x);
    } else {
      // Each byte to the top of a 16-bit lane, then down with its sign.
      store_wide(out + j, _mm_srai_epi16(_mm_unpacklo_epi8(x, x), 8));
      store_wide(out + j + 8, _mm_srai_epi16(_mm_unpackhi_epi8(x, x), 8));
    }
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

ExactRenderer::ExactRenderer(bool wide_sums)
    : wide_sums_(wide_sums && has_wide_sums()) {}

// Only the voices that changed have a new tone.
void ExactRenderer::begin(const Stretch& stretch) {
  const unsigned changed = stretch.changed & voices();
  for (int k = 0; k < CHANNEL_COUNT; ++k) {
    if (!((changed >> k) & 1)) continue;
    const auto i = static_cast<std::size_t>(k);
    levels_[i].start(stretch.tones[i], stretch.lead[i], stretch.tick_step);
  }
}

// The loudest the mix can be: if it stays within -127..127, 8-bit changes
// taken modulo 256 give the frames exactly, sixteen or 32 to a register.
int ExactRenderer::reach() const {
  const std::uint8_t taken = voices();
  int reach = 0;
  for (int k = 0; k < CHANNEL_COUNT; ++k) {
    if ((taken >> k) & 1) reach += levels_[static_cast<std::size_t>(k)].reach();
  }
  return reach;
}

// The 8-bit changes of the next `count` samples, in one place so that the
// walk of the flips is compiled into it once.
int ExactRenderer::add_small_changes(std::uint32_t count) {
  const int from = level_;
  level_ = add_voices(levels_, voices(), small_diff_, count);
  return from;
}

bool ExactRenderer::render_narrow(std::int8_t* out, std::uint32_t count) {
  if (reach() > 127) return false;
  const int from = add_small_changes(count);
  sum_unclipped_changes(small_diff_, out, count, wide_sums_, from);
  return true;
}

void ExactRenderer::render(Frame* out, std::uint32_t count) {
  const std::uint8_t taken = voices();
  if (reach() <= 127) {
    const int from = add_small_changes(count);
    sum_unclipped_changes(small_diff_, out, count, wide_sums_, from);
  } else {
    const int from = level_;
    level_ = add_voices(levels_, taken, diff_, count);
    sum_changes(diff_, out, count, from);
  }
}

void ExactRenderer::skip(std::uint32_t count) {
  int level = 0;
  for (std::size_t k = 0; k < CHANNEL_COUNT; ++k) {
    if (!takes(k)) continue;
    levels_[k].skip(count);
    level += levels_[k].level();
  }
  level_ = level;
}

}  // namespace tinkra
