#include "tone/band_limited_renderer.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "tone/wave.h"

namespace tinkra {

namespace {

// Entries behind a chunk that steps near its end may reach: a row, and one
// more for a step rounded to the next sample's first row.
constexpr std::uint32_t kTail = StepKernel::kTaps + 1;

// A flip older than this is as good as none.
constexpr std::uint64_t kLongAgo = std::uint64_t{1} << 62;

// Adds `change` times a kernel row to the differences from `dst` on. The
// arithmetic is modulo 2^32: the running sum comes out right whatever the
// order of the additions.
inline void add_row(std::uint32_t* dst, const std::uint32_t* row, int change) {
  const auto m = static_cast<std::uint32_t>(change);
  for (int k = 0; k < StepKernel::kTaps; ++k) dst[k] += m * row[k];
}

// Adds or subtracts a row that is already scaled: no multiply.
inline void add_scaled(std::uint32_t* dst, const std::uint32_t* row) {
  for (int k = 0; k < StepKernel::kTaps; ++k) dst[k] += row[k];
}
inline void subtract_scaled(std::uint32_t* dst, const std::uint32_t* row) {
  for (int k = 0; k < StepKernel::kTaps; ++k) dst[k] -= row[k];
}

// Output samples lie where the wave is sampled: sample i at tick (i + 1) x t
// of the chunk, as in the exact mixer. A step at `tick` lies `offset` ticks
// after sample `index`.
struct Place {
  std::int64_t index;
  std::uint32_t offset;
};

inline Place place_of(std::int64_t tick, std::uint32_t t) {
  const std::int64_t s = tick - t;
  const std::int64_t index = s >= 0 ? s / t : -((t - 1 - s) / t);
  return {index, static_cast<std::uint32_t>(s - index * t)};
}

}  // namespace

BandLimitedRenderer::BandLimitedRenderer(unsigned bits,
                                         std::shared_ptr<StepKernel> kernel)
    : bits_(bits == 8 || bits == 24 ? bits : 16),
      kernel_(kernel ? std::move(kernel) : std::make_shared<StepKernel>()),
      diff_(kChunk + kTail, 0) {}

void BandLimitedRenderer::begin(const Stretch& stretch) {
  if (stretch.tick_step != kernel_->tick_step()) kernel_->build(stretch.tick_step);
  tick_step_ = stretch.tick_step;
  copy_taken(stretch, channels_);
  for (int k = 0; k < CHANNEL_COUNT; ++k) {
    const auto i = static_cast<std::size_t>(k);
    lead_[i] = (stretch.changed >> k) & 1 ? stretch.lead[i] : 0;
  }
  at_start_ = true;
}

void BandLimitedRenderer::render(std::uint8_t* out, std::uint32_t count) {
  while (count > 0) {
    const std::uint32_t n = std::min(count, kChunk);
    render_chunk(out, n, at_start_);
    out += std::size_t{n} * bytes_per_sample();
    count -= n;
    at_start_ = false;
  }
}

void BandLimitedRenderer::render_chunk(std::uint8_t* out, std::uint32_t count,
                                       bool first) {
  for (std::size_t i = 0; i < CHANNEL_COUNT; ++i) {
    // Only a stretch's first chunk can begin with a change that came earlier.
    const std::uint32_t lead = first ? std::min(lead_[i], tick_step_) : 0;
    add_voice(channels_[i], voices_[i], count, lead);
  }
  write_samples(out, count);
}

void BandLimitedRenderer::add_voice(Channel& ch, Voice& voice,
                                    std::uint32_t count, std::uint32_t lead) {
  const std::uint32_t t = tick_step_;
  const std::uint32_t h = ch.half_period;
  const bool sounding = h > t;  // below half the sampling rate
  const int plus = sounding ? contribution(1, ch.volume) : 0;
  const int minus = sounding ? contribution(-1, ch.volume) : 0;
  const int polarity = ch.polarity;
  const int target = polarity > 0 ? plus : minus;

  // The channel's new note, rest or silence began `lead` ticks before this
  // stretch. If the old wave flipped after that, the flip already in the
  // output is rescaled to the new level.
  if (voice.flip_age < lead) {
    const int before_old = voice.level - voice.flip_step;
    const int before_new = polarity > 0 ? minus : plus;
    add_step(-std::int64_t{lead}, before_new - before_old);
    add_step(-static_cast<std::int64_t>(voice.flip_age),
             target - before_new - voice.flip_step);
    voice.flip_step = target - before_new;
  } else {
    add_step(-std::int64_t{lead}, target - voice.level);
  }
  voice.level = target;

  const std::uint32_t start_phase = ch.phase;
  const std::uint64_t ticks = std::uint64_t{count} * t;
  if (voice.flip_age < kLongAgo) voice.flip_age += ticks;
  if (h != 0) {
    // The wave's state after `count` samples, as the exact mixer leaves it.
    const std::uint64_t total = start_phase + ticks;
    if (total > h) {
      const std::uint64_t flips = (total - 1) / h;
      ch.phase = static_cast<std::uint32_t>(total - flips * h);
      if (flips & 1) ch.polarity = static_cast<std::int8_t>(-ch.polarity);
    } else {
      ch.phase = static_cast<std::uint32_t>(total);
    }
  }
  if (!sounding) return;

  std::uint32_t phase = start_phase;
  int pol = polarity;
  if (phase > h) {
    // A note that starts with its phase past its own half period: the flips
    // it owes come at once, at the stretch's start.
    const std::uint32_t owed = (phase - 1) / h;
    phase -= owed * h;
    if (owed & 1) {
      pol = -pol;
      const int next = pol > 0 ? plus : minus;
      add_step(0, next - voice.level);
      voice.flip_step = next - voice.level;
      voice.flip_age = ticks;
      voice.level = next;
    }
  }
  if (kernel_->exact()) {
    add_flips<true>(voice, pol, plus - minus, ch.volume, h, phase, count);
  } else {
    add_flips<false>(voice, pol, plus - minus, ch.volume, h, phase, count);
  }
}

// The flips of a wave that flips at most once per sample: flip k falls on
// tick h - phase + k x h, walked as a sample index and an offset within it.
template <bool Exact>
void BandLimitedRenderer::add_flips(Voice& voice, int pol, int swing,
                                    std::uint8_t volume, std::uint32_t h,
                                    std::uint32_t phase, std::uint32_t count) {
  const std::uint32_t t = tick_step_;
  const std::uint32_t step_index = h / t;
  const std::uint32_t step_offset = h % t;
  Place at = place_of(std::int64_t{h} - phase, t);
  std::int64_t index = at.index;
  std::uint32_t offset = at.offset;
  int change = pol > 0 ? -swing : swing;
  std::uint32_t* const base = diff_.data() + 2;
  const std::int64_t last_index = std::int64_t{count} - 2;
  std::int64_t last_tick = -1;
  // A silent voice's flips change nothing; their times are still kept.
  const std::uint32_t* const rows =
      swing != 0 && volume >= 1 && volume <= 15 ? kernel_->flip_rows(volume) : nullptr;
  for (; index <= last_index; index += step_index) {
    std::uint32_t carry = 0;
    const std::uint32_t phase_row = Exact ? offset : kernel_->phase_of(offset, carry);
    // change is +-swing, swing = 4 x volume: the scaled row, added or taken.
    if (rows != nullptr) {
      const std::uint32_t* row = rows + std::size_t{phase_row} * StepKernel::kTaps;
      if (change > 0) {
        add_scaled(base + index + carry, row);
      } else {
        subtract_scaled(base + index + carry, row);
      }
    }
    voice.level += change;
    voice.flip_step = change;
    last_tick = (index + 1) * t + offset;
    change = -change;
    offset += step_offset;
    if (offset >= t) {
      offset -= t;
      ++index;
    }
  }
  if (last_tick >= 0) {
    voice.flip_age =
        std::uint64_t{count} * t - static_cast<std::uint64_t>(last_tick);
  }
}

void BandLimitedRenderer::add_step(std::int64_t tick, int change) {
  if (change == 0) return;
  const Place at = place_of(tick, tick_step_);
  std::uint32_t carry = 0;
  const std::uint32_t phase_row = kernel_->phase_of(at.offset, carry);
  add_row(diff_.data() + 2 + at.index + carry, kernel_->row(phase_row), change);
}

namespace {

// How each sample width is made from the running sum (units of 2^-kStepBits
// of the 8-bit scale): shifted right with rounding, clipped to +-limit,
// moved by `zero` and stored in `bytes` little-endian bytes.
struct Width {
  int shift;
  std::int64_t limit;
  std::int64_t zero;
  unsigned bytes;
};

constexpr Width width_of(unsigned bits) {
  switch (bits) {
    case 8:
      return {StepKernel::kStepBits, 127, 128, 1};
    case 24:
      return {StepKernel::kStepBits - BandLimitedRenderer::kScale24Bits, 8388607, 0, 3};
    default:
      return {StepKernel::kStepBits - 8, 32767, 0, 2};
  }
}

}  // namespace

void BandLimitedRenderer::write_samples(std::uint8_t* out, std::uint32_t count) {
  switch (bits_) {
    case 8:
      gain_ == kUnityGain ? write_as<8, false>(out, count) : write_as<8, true>(out, count);
      break;
    case 24:
      gain_ == kUnityGain ? write_as<24, false>(out, count) : write_as<24, true>(out, count);
      break;
    default:
      gain_ == kUnityGain ? write_as<16, false>(out, count) : write_as<16, true>(out, count);
      break;
  }
  made_ += count;
  // The tails of the steps move to the front for the next chunk.
  std::copy(diff_.begin() + count, diff_.begin() + count + kTail, diff_.begin());
  std::fill(diff_.begin() + kTail, diff_.begin() + count + kTail, 0u);
}

template <unsigned Bits, bool Gain>
void BandLimitedRenderer::write_as(std::uint8_t* out, std::uint32_t count) {
  constexpr Width w = width_of(Bits);
  constexpr std::int64_t half = std::int64_t{1} << (w.shift - 1);
  const std::int64_t gain = gain_;
  std::uint32_t sum = sum_;
  std::uint32_t peak = peak_;
  std::uint32_t clipped = 0;
  std::uint32_t n = 0;
#if defined(__SSE2__)
  if constexpr (Bits == 16 && !Gain) {
    // Eight samples a step: the running sum as a prefix sum within each
    // register of four, the total carried in every lane; then the same
    // rounding shift, the clip and the bytes as below. The sums stay far
    // inside 32 bits (see docs/sound.md), so nothing here overflows.
    __m128i carry = _mm_set1_epi32(static_cast<std::int32_t>(sum));
    __m128i most = _mm_setzero_si128();
    __m128i least = _mm_setzero_si128();
    const __m128i round = _mm_set1_epi32(static_cast<std::int32_t>(half));
    const __m128i high = _mm_set1_epi32(static_cast<std::int32_t>(w.limit));
    const __m128i low = _mm_set1_epi32(static_cast<std::int32_t>(-w.limit));
    const __m128i lowest16 = _mm_set1_epi16(static_cast<std::int16_t>(-w.limit));
    auto prefix = [&](__m128i x) {
      x = _mm_add_epi32(x, _mm_slli_si128(x, 4));
      x = _mm_add_epi32(x, _mm_slli_si128(x, 8));
      x = _mm_add_epi32(x, carry);
      carry = _mm_shuffle_epi32(x, 0xFF);
      return x;
    };
    auto keep_extremes = [&](__m128i x) {
      const __m128i above = _mm_cmpgt_epi32(x, most);
      most = _mm_or_si128(_mm_and_si128(above, x), _mm_andnot_si128(above, most));
      const __m128i below = _mm_cmplt_epi32(x, least);
      least = _mm_or_si128(_mm_and_si128(below, x), _mm_andnot_si128(below, least));
    };
    auto outside = [&](__m128i x) {
      return _mm_or_si128(_mm_cmpgt_epi32(x, high), _mm_cmplt_epi32(x, low));
    };
    for (; n + 8 <= count; n += 8) {
      const __m128i a = prefix(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&diff_[n])));
      const __m128i b =
          prefix(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&diff_[n + 4])));
      keep_extremes(a);
      keep_extremes(b);
      const __m128i ra = _mm_srai_epi32(_mm_add_epi32(a, round), w.shift);
      const __m128i rb = _mm_srai_epi32(_mm_add_epi32(b, round), w.shift);
      const auto lanes = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_packs_epi32(outside(ra), outside(rb))));
      if (lanes != 0) clipped += static_cast<unsigned>(__builtin_popcount(lanes)) / 2;
      const __m128i samples = _mm_max_epi16(_mm_packs_epi32(ra, rb), lowest16);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * n), samples);
    }
    sum = static_cast<std::uint32_t>(_mm_cvtsi128_si32(carry));
    alignas(16) std::int32_t ends[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(ends), most);
    _mm_store_si128(reinterpret_cast<__m128i*>(ends + 4), least);
    for (int k = 0; k < 4; ++k) {
      peak = std::max(peak, static_cast<std::uint32_t>(ends[k]));
      peak = std::max(peak, 0u - static_cast<std::uint32_t>(ends[4 + k]));
    }
  }
#endif
  for (; n < count; ++n) {
    sum += diff_[n];
    const std::int32_t level = static_cast<std::int32_t>(sum);
    const std::uint32_t size =
        level < 0 ? 0u - static_cast<std::uint32_t>(level) : static_cast<std::uint32_t>(level);
    peak = std::max(peak, size);
    std::int64_t scaled = level;
    // Rounded to the nearest 2^-16 of a unit, halves up, as the shift below.
    if constexpr (Gain) scaled = (scaled * gain + 0x8000) >> 16;
    std::int64_t s = (scaled + half) >> w.shift;
    if (s > w.limit || s < -w.limit) {
      ++clipped;
      s = s > 0 ? w.limit : -w.limit;
    }
    const auto u = static_cast<std::uint32_t>(s + w.zero);
    for (unsigned b = 0; b < w.bytes; ++b) {
      out[w.bytes * n + b] = static_cast<std::uint8_t>((u >> (8 * b)) & 0xFF);
    }
  }
  if (clipped != 0) note_clipped(count, clipped);
  sum_ = sum;
  peak_ = peak;
}

// Finds the first clipped sample of a chunk that has some: the first at the
// limit, the only place a clip leaves.
void BandLimitedRenderer::note_clipped(std::uint32_t count, std::uint32_t clipped) {
  if (clips_ == 0) {
    const Width w = width_of(bits_);
    std::uint32_t sum = sum_;
    for (std::uint32_t n = 0; n < count; ++n) {
      sum += diff_[n];
      std::int64_t scaled = static_cast<std::int32_t>(sum);
      if (gain_ != kUnityGain) scaled = (scaled * std::int64_t{gain_} + 0x8000) >> 16;
      const std::int64_t s = (scaled + (std::int64_t{1} << (w.shift - 1))) >> w.shift;
      if (s > w.limit || s < -w.limit) {
        first_clip_ = made_ + n;
        break;
      }
    }
  }
  clips_ += clipped;
}

ClipCount BandLimitedRenderer::clip_count() const {
  const Width w = width_of(bits_);
  ClipCount c;
  c.clipped = clips_;
  c.first = first_clip_;
  // The full scale in units of the sum: the limit and half a step of it.
  const double full = (static_cast<double>(w.limit) + 0.5) * std::ldexp(1.0, w.shift);
  c.peak = peak_ / full;
  return c;
}

bool BandLimitedRenderer::set_gain(std::uint32_t gain_q16) {
  gain_ = gain_q16;
  return true;
}

}  // namespace tinkra
