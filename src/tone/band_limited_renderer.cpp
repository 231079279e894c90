#include "tone/band_limited_renderer.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "tone/wave.h"

namespace tinkra {

namespace {

// Entries behind a batch or a slice that steps near its end may reach: a
// row, and one more for a step rounded to the next sample's first row.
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

BandLimitedRenderer::BandLimitedRenderer(std::shared_ptr<StepKernel> kernel,
                                         std::shared_ptr<CrewOnCall> crew)
    : kernel_(kernel ? std::move(kernel) : std::make_shared<StepKernel>()),
      diff_(kBatch + std::size_t{kMaxSlices} * kGap + kTail, 0),
      crew_(crew ? std::move(crew) : std::make_shared<CrewOnCall>()) {
  static_assert(kTail <= kGap, "a slice's steps reach no further than the gap");
  begun_.reserve(kMaxPieces);
  pieces_.reserve(kMaxPieces);
}

void BandLimitedRenderer::begin(const Stretch& stretch) {
  if (stretch.tick_step != kernel_->tick_step()) {
    flush();
    kernel_->build(stretch.tick_step);
  }
  if (begun_.size() == kMaxPieces) flush();
  tick_step_ = stretch.tick_step;
  Begun& b = begun_.emplace_back();
  copy_taken(stretch, b.channels);
  for (int k = 0; k < CHANNEL_COUNT; ++k) {
    const auto i = static_cast<std::size_t>(k);
    b.lead[i] = (stretch.changed >> k) & 1 ? stretch.lead[i] : 0;
  }
  next_begins_ = true;
}

void BandLimitedRenderer::render(Frame* out, std::uint32_t count) {
  while (count > 0) {
    if (batch_ == kBatch || pieces_.size() == kMaxPieces) flush();
    const std::uint32_t n = std::min(count, kBatch - batch_);
    const int begun = next_begins_ ? static_cast<int>(begun_.size()) - 1 : -1;
    pieces_.push_back(Piece{out, n, batch_, begun});
    next_begins_ = false;
    batch_ += n;
    out += n;
    count -= n;
  }
  if (!holding()) flush();
}

void BandLimitedRenderer::start_flush() {
  if (pieces_.empty() || flushing_) return;
  flushing_ = true;
  // The rows of every volume that flips in the batch, made here: the
  // tasks only read them.
  auto prepare = [&](const Channel& ch) {
    if (ch.half_period > tick_step_ && ch.volume >= 1 && ch.volume <= 15) {
      kernel_->flip_rows(ch.volume);
    }
  };
  for (const Channel& ch : channels_) prepare(ch);
  for (const Begun& b : begun_) {
    for (const Channel& ch : b.channels) prepare(ch);
  }

  const unsigned count = slice_count_ = plan_slices();
  // Where each slice starts: the voices' states moved on over the slices
  // before, without their steps.
  slices_[0].channels = channels_;
  slices_[0].voices = voices_;
  for (unsigned j = 1; j < count; ++j) {
    slices_[j].channels = slices_[j - 1].channels;
    slices_[j].voices = slices_[j - 1].voices;
    move_voices<false>(slices_[j - 1].from, slices_[j - 1].to, slices_[j].channels,
                       slices_[j].voices, nullptr);
  }
  slices_[0].sum = sum_;
  if (count > 1) {
    ++batches_;
    sharing_->start(&BandLimitedRenderer::do_task, this, 2 * count);
  }
}

void BandLimitedRenderer::finish_flush() {
  if (!flushing_) return;
  flushing_ = false;
  const unsigned count = slice_count_;
  if (count == 1) {
    add_steps(0);
    write_slice(0);
  } else {
    sharing_->finish();
  }

  // The last slice's steps reach into the next batch.
  const Slice& last = slices_[count - 1];
  std::uint32_t* const last_diff = diff_of(count - 1);
  std::array<std::uint32_t, kTail> tail{};
  std::copy(last_diff + last.to, last_diff + last.to + kTail, tail.begin());
  for (unsigned j = 0; j < count; ++j) {
    const Slice& slice = slices_[j];
    std::uint32_t* const diff = diff_of(j);
    std::fill(diff + slice.to, diff + slice.to + kTail, 0u);
  }
  sum_ = last.sum;
  std::copy(tail.begin(), tail.end(), diff_.begin());
  channels_ = last.channels;
  voices_ = last.voices;
  pieces_.clear();
  // A stretch begun with no piece yet stays for its first.
  if (next_begins_) {
    const Begun b = begun_.back();
    begun_.clear();
    begun_.push_back(b);
  } else {
    begun_.clear();
  }
  batch_ = 0;
}

// One slice takes the whole batch unless there is work enough to share;
// then each slice takes about as much of the work, and is at least a
// step's reach long, so that a slice's steps spill only into the next.
unsigned BandLimitedRenderer::plan_slices() {
  auto alone = [&] {
    slices_[0].from = 0;
    slices_[0].to = batch_;
    return 1u;
  };
  // The work of each piece: the flips of its voices, and its samples.
  std::array<double, kMaxPieces> work{};
  double total = 0;
  {
    std::array<std::uint32_t, CHANNEL_COUNT> half{};
    for (std::size_t k = 0; k < CHANNEL_COUNT; ++k) half[k] = channels_[k].half_period;
    for (std::size_t p = 0; p < pieces_.size(); ++p) {
      const Piece& piece = pieces_[p];
      if (piece.begun >= 0) {
        const Begun& b = begun_[static_cast<std::size_t>(piece.begun)];
        for (std::size_t k = 0; k < CHANNEL_COUNT; ++k) half[k] = b.channels[k].half_period;
      }
      double w = kSampleWork * piece.count;
      for (std::uint32_t h : half) {
        if (h > tick_step_) w += static_cast<double>(piece.count) * tick_step_ / h;
      }
      work[p] = w;
      total += w;
    }
  }
  constexpr std::uint32_t kShortest = 2 * (kTail + 2);
  if (total < kShareFrom || batch_ < 2 * kShortest) return alone();
  Crew* const crew = sharing_ = crew_->get();
  if (crew == nullptr) return alone();
  // Two slices for each member of the crew, so that a member held up
  // holds up less.
  const unsigned count = std::min({kMaxSlices, 2 * (crew->helpers() + 1), batch_ / kShortest});
  if (count <= 1) return alone();
  // Cuts where the work done reaches j / count of the whole.
  std::uint32_t from = 0;
  double done = 0;
  std::size_t p = 0;
  for (unsigned j = 0; j < count; ++j) {
    Slice& slice = slices_[j];
    slice.from = from;
    if (j + 1 == count) {
      slice.to = batch_;
      break;
    }
    const double goal = total * (j + 1) / count;
    while (p + 1 < pieces_.size() && done + work[p] < goal) done += work[p++];
    const Piece& piece = pieces_[p];
    const double share = work[p] > 0 ? std::clamp((goal - done) / work[p], 0.0, 1.0) : 0.0;
    std::uint32_t cut = piece.offset + static_cast<std::uint32_t>(share * piece.count);
    // Every slice keeps at least kShortest samples, and leaves as much to
    // each slice after it.
    const std::uint32_t left = (count - 1 - j) * kShortest;
    cut = std::clamp(cut, from + kShortest, batch_ - left);
    slice.to = cut;
    from = cut;
  }
  return count;
}

template <typename Fn>
void BandLimitedRenderer::for_each_part(std::uint32_t from, std::uint32_t to, Fn fn) const {
  for (const Piece& piece : pieces_) {
    const std::uint32_t start = std::max(from, piece.offset);
    const std::uint32_t end = std::min(to, piece.offset + piece.count);
    if (start < end) fn(piece, start, end - start);
  }
}

// Moves every voice over samples `from` to `to` of the batch, with its
// steps into `diff` when Steps holds.
template <bool Steps>
void BandLimitedRenderer::move_voices(std::uint32_t from, std::uint32_t to, Channels& channels,
                                      Voices& voices, std::uint32_t* diff) {
  for (std::size_t k = 0; k < CHANNEL_COUNT; ++k) {
    Channel& ch = channels[k];
    Voice& voice = voices[k];
    for_each_part(from, to, [&](const Piece& piece, std::uint32_t start, std::uint32_t n) {
      std::uint32_t lead = 0;
      if (start == piece.offset && piece.begun >= 0) {
        // Only a stretch's first piece can begin with a change that came
        // earlier.
        const Begun& b = begun_[static_cast<std::size_t>(piece.begun)];
        ch = b.channels[k];
        lead = std::min(b.lead[k], tick_step_);
      }
      add_voice<Steps>(ch, voice, n, lead, Steps ? diff + 2 + start : nullptr);
    });
  }
}

// A slice's steps: every voice over its samples, from the slice's start.
void BandLimitedRenderer::add_steps(unsigned j) {
  Slice& slice = slices_[j];
  std::uint32_t* const diff = diff_of(j);
  move_voices<true>(slice.from, slice.to, slice.channels, slice.voices, diff);
  std::uint32_t own = 0;
  std::uint32_t spill = 0;
  for (std::uint32_t n = slice.from; n < slice.to; ++n) own += diff[n];
  for (std::uint32_t n = slice.to; n < slice.to + kTail; ++n) spill += diff[n];
  slice.own = own;
  slice.spill = spill;
}

// A slice's samples, once its steps and those of every slice before it are
// in: they start from the sum of every difference before them, the steps
// that spilled from the slice before join its own, and its differences are
// cleared for the next batch (all but its own spill, which the next slice
// reads).
void BandLimitedRenderer::write_slice(unsigned j) {
  Slice& slice = slices_[j];
  std::uint32_t* const diff = diff_of(j);
  if (j > 0) {
    std::uint32_t sum = sum_;
    for (unsigned i = 0; i < j; ++i) sum += slices_[i].own + (i > 0 ? slices_[i - 1].spill : 0u);
    slice.sum = sum;
    const std::uint32_t* const before = diff_of(j - 1);
    for (std::uint32_t n = slice.from; n < slice.from + kTail; ++n) diff[n] += before[n];
  }
  for_each_part(slice.from, slice.to, [&](const Piece& piece, std::uint32_t start,
                                          std::uint32_t n) {
    write_frames(piece.out + (start - piece.offset), diff + start, n, slice.sum);
  });
  std::fill(diff + slice.from, diff + slice.to, 0u);
}

void BandLimitedRenderer::do_task(void* self, unsigned task, Crew& crew) {
  auto& r = *static_cast<BandLimitedRenderer*>(self);
  const unsigned count = r.slice_count_;
  if (task < count) {
    r.add_steps(task);
    r.stepped_[task].store(r.batches_, std::memory_order_seq_cst);
    crew.wake();
  } else {
    const unsigned j = task - count;
    for (unsigned i = 0; i <= j; ++i) crew.wait_for(r.stepped_[i], r.batches_);
    r.write_slice(j);
  }
}

template <bool Steps>
void BandLimitedRenderer::add_voice(Channel& ch, Voice& voice,
                                    std::uint32_t count, std::uint32_t lead,
                                    std::uint32_t* base) {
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
    if constexpr (Steps) {
      add_step(base, -std::int64_t{lead}, before_new - before_old);
      add_step(base, -static_cast<std::int64_t>(voice.flip_age),
               target - before_new - voice.flip_step);
    }
    voice.flip_step = target - before_new;
  } else if constexpr (Steps) {
    add_step(base, -std::int64_t{lead}, target - voice.level);
  }
  voice.level = target;

  const std::uint32_t start_phase = ch.phase;
  const std::uint64_t ticks = std::uint64_t{count} * t;
  if (voice.flip_age < kLongAgo) voice.flip_age += ticks;
  // The wave's state after `count` samples, as the exact mixer leaves it.
  advance_wave_by(ch, t, count);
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
      if constexpr (Steps) add_step(base, 0, next - voice.level);
      voice.flip_step = next - voice.level;
      voice.flip_age = ticks;
      voice.level = next;
    }
  }
  if constexpr (Steps) {
    if (kernel_->exact()) {
      add_flips<true>(voice, pol, plus - minus, ch.volume, h, phase, count, base);
    } else {
      add_flips<false>(voice, pol, plus - minus, ch.volume, h, phase, count, base);
    }
  } else {
    // What add_flips leaves, at once: flip k falls on tick h - phase + k x h
    // of the piece, and the piece holds those before count x t.
    const std::uint64_t first = h - phase;
    if (first < ticks) {
      const std::uint64_t flips = (ticks - 1 - first) / h + 1;
      const int change = pol > 0 ? -(plus - minus) : plus - minus;
      if (flips & 1) voice.level += change;
      voice.flip_step = flips & 1 ? change : -change;
      voice.flip_age = ticks - (first + (flips - 1) * h);
    }
  }
}

// The flips of a wave that flips at most once per sample: flip k falls on
// tick h - phase + k x h, walked as a sample index and an offset within it.
template <bool Exact>
void BandLimitedRenderer::add_flips(Voice& voice, int pol, int swing,
                                    std::uint8_t volume, std::uint32_t h,
                                    std::uint32_t phase, std::uint32_t count,
                                    std::uint32_t* const base) {
  const std::uint32_t t = tick_step_;
  const std::uint32_t step_index = h / t;
  const std::uint32_t step_offset = h % t;
  Place at = place_of(std::int64_t{h} - phase, t);
  std::int64_t index = at.index;
  std::uint32_t offset = at.offset;
  int change = pol > 0 ? -swing : swing;
  const std::int64_t last_index = std::int64_t{count} - 2;
  std::int64_t last_tick = -1;
  // A silent voice's flips change nothing; their times are still kept.
  const std::uint32_t* const rows =
      swing != 0 && volume >= 1 && volume <= 15 ? kernel_->made_flip_rows(volume) : nullptr;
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

void BandLimitedRenderer::add_step(std::uint32_t* base, std::int64_t tick, int change) {
  if (change == 0) return;
  const Place at = place_of(tick, tick_step_);
  std::uint32_t carry = 0;
  const std::uint32_t phase_row = kernel_->phase_of(at.offset, carry);
  add_row(base + at.index + carry, kernel_->row(phase_row), change);
}

// The running sum of the differences, as frames; every sum is modulo 2^32
// and stays far inside 32 bits (see docs/sound.md).
void BandLimitedRenderer::write_frames(Frame* out, const std::uint32_t* diff,
                                       std::uint32_t count, std::uint32_t& sum) {
  std::uint32_t n = 0;
#if defined(__SSE2__)
  // Eight frames a step: a prefix sum within each register of four, the
  // total carried in every lane.
  __m128i carry = _mm_set1_epi32(static_cast<std::int32_t>(sum));
  auto prefix = [&](__m128i x) {
    x = _mm_add_epi32(x, _mm_slli_si128(x, 4));
    x = _mm_add_epi32(x, _mm_slli_si128(x, 8));
    x = _mm_add_epi32(x, carry);
    carry = _mm_shuffle_epi32(x, 0xFF);
    return x;
  };
  for (; n + 8 <= count; n += 8) {
    const __m128i a = prefix(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&diff[n])));
    const __m128i b = prefix(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&diff[n + 4])));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n + 4), b);
  }
  sum = static_cast<std::uint32_t>(_mm_cvtsi128_si32(carry));
#endif
  for (; n < count; ++n) {
    sum += diff[n];
    out[n] = static_cast<Frame>(sum);
  }
}

}  // namespace tinkra
