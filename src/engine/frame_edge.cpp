#include "engine/frame_edge.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define TINKRA_WIDE_EDGE 1
#endif

#include "engine/fade.h"

namespace tinkra {

namespace {

// Bits of the width's step below one unit of the 8-bit scale: 16-bit
// samples take 2^8 steps per unit, 24-bit ones 2^14.
int width_shift(unsigned bits) {
  switch (bits) {
    case 8:
      return 0;
    case 24:
      return 14;
    default:
      return 8;
  }
}

template <SampleForm Form>
inline void store(std::uint8_t* out, std::size_t n, unsigned bits, std::int32_t s) {
  if constexpr (Form == SampleForm::file) {
    const unsigned width = bits / 8;
    std::uint8_t* at = out + n * width;
    if (width == 1) {
      at[0] = static_cast<std::uint8_t>(s + 128);
      return;
    }
    const auto u = static_cast<std::uint32_t>(s);
    for (unsigned b = 0; b < width; ++b) at[b] = static_cast<std::uint8_t>(u >> (8 * b));
  } else if constexpr (Form == SampleForm::int16) {
    const std::int32_t v = bits == 8 ? s * 256 : bits == 24 ? s >> 8 : s;
    reinterpret_cast<std::int16_t*>(out)[n] = static_cast<std::int16_t>(v);
  } else if constexpr (Form == SampleForm::float32) {
    const auto full = static_cast<float>(std::int32_t{1} << (bits - 1));
    reinterpret_cast<float*>(out)[n] = static_cast<float>(s) / full;
  } else {
    reinterpret_cast<std::int32_t*>(out)[n] =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(s) << (32 - bits));
  }
}

#if defined(TINKRA_WIDE_EDGE)
bool has_wide_edge() { return __builtin_cpu_supports("avx2") != 0; }

// The largest of the 32 unsigned bytes of `sizes`, halved five times.
__attribute__((target("avx2"))) int largest_byte(__m256i sizes) {
  sizes = _mm256_max_epu8(sizes, _mm256_permute2x128_si256(sizes, sizes, 0x01));
  sizes = _mm256_max_epu8(sizes, _mm256_srli_si256(sizes, 8));
  sizes = _mm256_max_epu8(sizes, _mm256_srli_si256(sizes, 4));
  sizes = _mm256_max_epu8(sizes, _mm256_srli_si256(sizes, 2));
  sizes = _mm256_max_epu8(sizes, _mm256_srli_si256(sizes, 1));
  return _mm256_cvtsi256_si32(sizes) & 0xFF;
}

// Narrow frames to unsigned bytes, 32 a step: moved to the zero line 128.
// Returns how many it made (count / 32 * 32), and in `largest` the largest
// size of a frame.
__attribute__((target("avx2"))) std::size_t narrow_bytes_wide(const std::int8_t* frames,
                                                             std::size_t count,
                                                             std::uint8_t* out, int& largest) {
  const __m256i zero_line = _mm256_set1_epi8(static_cast<char>(0x80));
  __m256i sizes = _mm256_setzero_si256();
  const std::size_t whole = count / 32 * 32;
#pragma GCC unroll 4
  for (std::size_t j = 0; j < whole; j += 32) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(frames + j));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), _mm256_xor_si256(x, zero_line));
    sizes = _mm256_max_epu8(_mm256_abs_epi8(x), sizes);
  }
  largest = std::max(largest, largest_byte(sizes));
  return whole;
}

// 32 frames of bytes_wide.
__attribute__((target("avx2"), always_inline)) inline void bytes_step(
    const __m256i* from, __m256i* into, const __m256i& order, const __m256i& zero_line,
    __m256i& largest) {
  const __m256i ab = _mm256_packs_epi32(_mm256_loadu_si256(from), _mm256_loadu_si256(from + 1));
  const __m256i cd = _mm256_packs_epi32(_mm256_loadu_si256(from + 2), _mm256_loadu_si256(from + 3));
  const __m256i x = _mm256_permutevar8x32_epi32(_mm256_packs_epi16(ab, cd), order);
  _mm256_storeu_si256(into, _mm256_xor_si256(x, zero_line));
  // -128 stays itself, as 128 unsigned.
  largest = _mm256_max_epu8(_mm256_abs_epi8(x), largest);
}

// Frames on the 8-bit scale to unsigned bytes, 32 a step: packed down with
// saturation and moved to the zero line 128; a frame below -127 is left at
// -128 for the caller to raise. Returns how many frames it made (count /
// 32 * 32), and in `largest` the largest size of a packed value (128 for
// -128).
__attribute__((target("avx2"))) std::size_t bytes_wide(const Frame* frames, std::size_t count,
                                                      std::uint8_t* out, int& largest) {
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  const __m256i zero_line = _mm256_set1_epi8(static_cast<char>(0x80));
  __m256i sizes = _mm256_setzero_si256();
  const std::size_t whole = count / 32 * 32;
  const auto* f = reinterpret_cast<const __m256i*>(frames);
  const auto* const end = f + whole / 8;
  auto* to = reinterpret_cast<__m256i*>(out);
#pragma GCC unroll 4
  for (; f != end; f += 4, ++to) bytes_step(f, to, order, zero_line, sizes);
  largest = std::max(largest, largest_byte(sizes));
  return whole;
}

// Frames `shift` bits finer than the 16-bit step to 16-bit samples, 16 a
// step: rounded (halves up), packed down with saturation and stored
// little-endian. The largest and smallest frame come back in `most` and
// `least`, and the largest size of a packed sample in `largest` (32768
// for -32768, which the caller raises to the limit). Returns how many
// frames it made: count / 16 * 16.
__attribute__((target("avx2"))) std::size_t samples16_wide(const Frame* frames, std::size_t count,
                                                          int shift, std::uint8_t* out,
                                                          std::int32_t& most, std::int32_t& least,
                                                          int& largest) {
  const __m256i half = _mm256_set1_epi32(std::int32_t{1} << (shift - 1));
  const __m128i by = _mm_cvtsi32_si128(shift);
  __m256i high = _mm256_set1_epi32(most);
  __m256i low = _mm256_set1_epi32(least);
  __m256i sizes = _mm256_setzero_si256();
  const std::size_t whole = count / 16 * 16;
  for (std::size_t j = 0; j < whole; j += 16) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(frames + j));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(frames + j + 8));
    high = _mm256_max_epi32(high, _mm256_max_epi32(a, b));
    low = _mm256_min_epi32(low, _mm256_min_epi32(a, b));
    const __m256i ra = _mm256_sra_epi32(_mm256_add_epi32(a, half), by);
    const __m256i rb = _mm256_sra_epi32(_mm256_add_epi32(b, half), by);
    const __m256i x = _mm256_permute4x64_epi64(_mm256_packs_epi32(ra, rb), 0xD8);
    sizes = _mm256_max_epu16(sizes, _mm256_abs_epi16(x));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * j), x);
  }
  alignas(32) std::int32_t h[8];
  alignas(32) std::int32_t l[8];
  alignas(32) std::uint16_t z[16];
  _mm256_store_si256(reinterpret_cast<__m256i*>(h), high);
  _mm256_store_si256(reinterpret_cast<__m256i*>(l), low);
  _mm256_store_si256(reinterpret_cast<__m256i*>(z), sizes);
  for (int k = 0; k < 8; ++k) {
    most = std::max(most, h[k]);
    least = std::min(least, l[k]);
  }
  for (int k = 0; k < 16; ++k) largest = std::max(largest, int{z[k]});
  return whole;
}

// Frames `shift` bits finer than the 24-bit step to 24-bit samples, 8 a
// step, rounded (halves up) and stored little-endian, three bytes each; a
// step's store reaches 4 bytes past its samples, so the last two frames
// are left to the caller. The largest and smallest frame come back in
// `most` and `least`. Returns how many frames it made.
__attribute__((target("avx2"))) std::size_t samples24_wide(const Frame* frames, std::size_t count,
                                                          int shift, std::uint8_t* out,
                                                          std::int32_t& most, std::int32_t& least) {
  const __m256i half = _mm256_set1_epi32(std::int32_t{1} << (shift - 1));
  const __m128i by = _mm_cvtsi32_si128(shift);
  // The three low bytes of each lane, packed to the front of each half.
  const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                                        0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  __m256i high = _mm256_set1_epi32(most);
  __m256i low = _mm256_set1_epi32(least);
  std::size_t j = 0;
  for (; j + 10 <= count; j += 8) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(frames + j));
    high = _mm256_max_epi32(high, a);
    low = _mm256_min_epi32(low, a);
    const __m256i x = _mm256_shuffle_epi8(_mm256_sra_epi32(_mm256_add_epi32(a, half), by), pack);
    std::uint8_t* to = out + 3 * j;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm256_castsi256_si128(x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 12), _mm256_extracti128_si256(x, 1));
  }
  alignas(32) std::int32_t h[8];
  alignas(32) std::int32_t l[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(h), high);
  _mm256_store_si256(reinterpret_cast<__m256i*>(l), low);
  for (int k = 0; k < 8; ++k) {
    most = std::max(most, h[k]);
    least = std::min(least, l[k]);
  }
  return j;
}

// Frames `shift` bits finer than the 8-bit step to 8-bit bytes, 32 a step:
// rounded (halves up), packed down with saturation and moved to the zero
// line. The largest and smallest frame come back in `most` and `least`.
// Returns how many frames it made: count / 32 * 32.
__attribute__((target("avx2"))) std::size_t bytes_fine_wide(const Frame* frames, std::size_t count,
                                                           int shift, std::uint8_t* out,
                                                           std::int32_t& most, std::int32_t& least) {
  const __m256i half = _mm256_set1_epi32(std::int32_t{1} << (shift - 1));
  const __m128i by = _mm_cvtsi32_si128(shift);
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  const __m256i zero_line = _mm256_set1_epi8(static_cast<char>(0x80));
  __m256i high = _mm256_set1_epi32(most);
  __m256i low = _mm256_set1_epi32(least);
  const std::size_t whole = count / 32 * 32;
  for (std::size_t j = 0; j < whole; j += 32) {
    __m256i r[4];
    for (int k = 0; k < 4; ++k) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(frames + j + 8 * k));
      high = _mm256_max_epi32(high, a);
      low = _mm256_min_epi32(low, a);
      r[k] = _mm256_sra_epi32(_mm256_add_epi32(a, half), by);
    }
    const __m256i x = _mm256_permutevar8x32_epi32(
        _mm256_packs_epi16(_mm256_packs_epi32(r[0], r[1]), _mm256_packs_epi32(r[2], r[3])), order);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), _mm256_xor_si256(x, zero_line));
  }
  alignas(32) std::int32_t h[8];
  alignas(32) std::int32_t l[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(h), high);
  _mm256_store_si256(reinterpret_cast<__m256i*>(l), low);
  for (int k = 0; k < 8; ++k) {
    most = std::max(most, h[k]);
    least = std::min(least, l[k]);
  }
  return whole;
}
#else
bool has_wide_edge() { return false; }
#endif

const bool kWideEdge = has_wide_edge();

}  // namespace

unsigned form_bytes(SampleForm form, unsigned bits) {
  switch (form) {
    case SampleForm::file:
      return bits / 8;
    case SampleForm::int16:
      return 2;
    case SampleForm::float32:
    case SampleForm::int32:
      break;
  }
  return 4;
}

FrameEdge::FrameEdge(unsigned bits, int frame_shift)
    : bits_(bits == 8 || bits == 24 ? bits : 16),
      shift_(frame_shift - width_shift(bits_)),
      limit_((std::int32_t{1} << (bits_ - 1)) - 1) {}

ClipCount FrameEdge::clip_count() const {
  ClipCount c;
  c.clipped = clipped_;
  c.first = first_clip_;
  // The full scale in units of a frame: the limit and half a step of it.
  c.peak = peak_ / ((static_cast<double>(limit_) + 0.5) * std::ldexp(1.0, shift_));
  return c;
}

FrameEdge FrameEdge::fresh() const {
  FrameEdge edge = *this;
  edge.clipped_ = 0;
  edge.first_clip_ = 0;
  edge.peak_ = 0;
  return edge;
}

void FrameEdge::merge(const FrameEdge& later) {
  if (clipped_ == 0) first_clip_ = later.first_clip_;
  clipped_ += later.clipped_;
  peak_ = std::max(peak_, later.peak_);
}

void FrameEdge::convert(const Frame* frames, std::size_t count, std::uint64_t first,
                        SampleForm form, void* out) {
  auto* to = static_cast<std::uint8_t*>(out);
  const bool before_fade =
      fade_length_ == 0 || first + count + fade_length_ <= fade_end_;
  if (form == SampleForm::file && gain_ == kUnityGain && before_fade &&
      convert_fast(frames, count, first, to)) {
    return;
  }
  convert_plain(frames, count, first, form, to);
}

void FrameEdge::convert_narrow(const std::int8_t* frames, std::size_t count,
                               std::uint64_t first, SampleForm form, void* out) {
  auto* to = static_cast<std::uint8_t*>(out);
  const bool before_fade =
      fade_length_ == 0 || first + count + fade_length_ <= fade_end_;
  if (form == SampleForm::file && gain_ == kUnityGain && before_fade && bits_ == 8 &&
      shift_ == 0) {
    int largest = 0;
    std::size_t made = 0;
#if defined(TINKRA_WIDE_EDGE)
    if (kWideEdge) made = narrow_bytes_wide(frames, count, to, largest);
#endif
    for (std::size_t n = made; n < count; ++n) {
      to[n] = static_cast<std::uint8_t>(frames[n] + 128);
      largest = std::max(largest, std::abs(int{frames[n]}));
    }
    peak_ = std::max(peak_, static_cast<std::uint32_t>(largest));
    return;
  }
  // A gain, a fade or another form: the frames widened a piece at a time.
  constexpr std::size_t kPiece = 256;
  Frame wide[kPiece];
  const std::size_t size = form_bytes(form, bits_);
  for (std::size_t n = 0; n < count; n += kPiece) {
    const std::size_t k = std::min(kPiece, count - n);
    std::copy(frames + n, frames + n + k, wide);
    convert(wide, k, first + n, form, to + n * size);
  }
}

// Frames on the 8-bit scale as they are into 8-bit bytes, and finer ones
// into 16-bit samples, many at a time.
bool FrameEdge::convert_fast(const Frame* frames, std::size_t count, std::uint64_t first,
                             std::uint8_t* out) {
  if (!kWideEdge) return false;
  if (bits_ == 16 && shift_ > 0) return convert_fast16(frames, count, first, out);
  if (bits_ != 16 && shift_ > 0) return convert_fine(frames, count, first, out);
  if (shift_ != 0 || bits_ != 8) return false;
  int largest = 0;
  std::size_t made = 0;
#if defined(TINKRA_WIDE_EDGE)
  made = bytes_wide(frames, count, out, largest);
#endif
  if (largest < 127) {
    // Nothing clipped: the packed values are the frames.
    peak_ = std::max(peak_, static_cast<std::uint32_t>(largest));
  } else {
    // Something may have: the frames themselves tell how many, and the
    // peak; those below the limit are raised to it.
    for (std::size_t n = 0; n < made; ++n) {
      const std::int32_t v = frames[n];
      const std::uint32_t size = v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
      peak_ = std::max(peak_, size);
      if (v > limit_ || v < -limit_) {
        if (clipped_++ == 0) first_clip_ = first + n;
        if (v < 0) out[n] = static_cast<std::uint8_t>(128 - limit_);
      }
    }
  }
  if (made < count) {
    convert_plain(frames + made, count - made, first + made, SampleForm::file, out + made);
  }
  return true;
}

bool FrameEdge::convert_fast16(const Frame* frames, std::size_t count, std::uint64_t first,
                               std::uint8_t* out) {
  std::int32_t most = 0;
  std::int32_t least = 0;
  int largest = 0;
  std::size_t made = 0;
#if defined(TINKRA_WIDE_EDGE)
  made = samples16_wide(frames, count, shift_, out, most, least, largest);
#endif
  peak_ = std::max({peak_, static_cast<std::uint32_t>(most), 0u - static_cast<std::uint32_t>(least)});
  if (largest >= limit_) {
    // Something may have clipped: the plain arithmetic counts it and
    // stores those samples again.
    const std::uint32_t peak = peak_;
    convert_plain(frames, made, first, SampleForm::file, out);
    peak_ = peak;
  }
  if (made < count) {
    convert_plain(frames + made, count - made, first + made, SampleForm::file, out + 2 * made);
  }
  return true;
}

// 8 or 24 bits from finer frames: the frames' extremes tell whether any
// can have clipped.
bool FrameEdge::convert_fine(const Frame* frames, std::size_t count, std::uint64_t first,
                             std::uint8_t* out) {
  std::int32_t most = 0;
  std::int32_t least = 0;
  std::size_t made = 0;
#if defined(TINKRA_WIDE_EDGE)
  made = bits_ == 8 ? bytes_fine_wide(frames, count, shift_, out, most, least)
                    : samples24_wide(frames, count, shift_, out, most, least);
#endif
  peak_ = std::max({peak_, static_cast<std::uint32_t>(most), 0u - static_cast<std::uint32_t>(least)});
  const std::int64_t half = std::int64_t{1} << (shift_ - 1);
  if (((most + half) >> shift_) > limit_ || ((least + half) >> shift_) < -limit_) {
    const std::uint32_t peak = peak_;
    convert_plain(frames, made, first, SampleForm::file, out);
    peak_ = peak;
  }
  if (made < count) {
    convert_plain(frames + made, count - made, first + made, SampleForm::file,
                  out + std::size_t{bits_ / 8} * made);
  }
  return true;
}

void FrameEdge::convert_plain(const Frame* frames, std::size_t count, std::uint64_t first,
                              SampleForm form, std::uint8_t* out) {
  auto each = [&]<SampleForm Form>() {
    const std::uint64_t fade_start =
        fade_length_ == 0 ? UINT64_MAX : fade_end_ > fade_length_ ? fade_end_ - fade_length_ : 0;
    const std::int64_t half = shift_ > 0 ? std::int64_t{1} << (shift_ - 1) : 0;
    const std::int64_t gain = gain_;
    const bool gained = gain_ != kUnityGain;
    std::uint32_t peak = peak_;
    for (std::size_t n = 0; n < count; ++n) {
      const std::int32_t level = frames[n];
      const std::uint32_t size =
          level < 0 ? 0u - static_cast<std::uint32_t>(level) : static_cast<std::uint32_t>(level);
      peak = std::max(peak, size);
      std::int64_t scaled = level;
      if (gained) scaled = (scaled * gain + 0x8000) >> 16;
      std::int64_t s = shift_ >= 0 ? (scaled + half) >> shift_ : scaled * (std::int64_t{1} << -shift_);
      if (s > limit_ || s < -limit_) {
        if (clipped_++ == 0) first_clip_ = first + n;
        s = s > 0 ? limit_ : -limit_;
      }
      const std::uint64_t f = first + n;
      if (f >= fade_start) {
        s = faded(static_cast<std::int32_t>(s), f < fade_end_ ? fade_end_ - f : 0, fade_length_);
      }
      store<Form>(out, n, bits_, static_cast<std::int32_t>(s));
    }
    peak_ = peak;
  };
  switch (form) {
    case SampleForm::file:
      each.template operator()<SampleForm::file>();
      break;
    case SampleForm::int16:
      each.template operator()<SampleForm::int16>();
      break;
    case SampleForm::float32:
      each.template operator()<SampleForm::float32>();
      break;
    case SampleForm::int32:
      each.template operator()<SampleForm::int32>();
      break;
  }
}

}  // namespace tinkra
