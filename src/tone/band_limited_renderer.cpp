#include "tone/band_limited_renderer.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif


namespace tinkra {

namespace {

static_assert(MAX_RENDER_STRETCH <= MAX_FLIP_WALK, "a piece walks its flips at once");

// Entries behind a batch or a slice that steps near its end may reach: a
// row, and one more for a step rounded to the next sample's first row.
constexpr std::uint32_t kTail = StepKernel::kTaps + 1;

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

// Adds a voice's level changes as steps to the differences from `base`, the
// place of the first sample's: each change `offset` ticks after the start
// of sample j lies between samples j - 1 and j. A flip adds or takes
// `rows`, the kernel's rows already scaled by the size of the voice's flips
// (with Exact, one row per tick of offset).
template <bool Exact>
struct AddSteps {
  std::uint32_t* base;
  const StepKernel& kernel;
  std::uint32_t t;
  const std::uint32_t* rows;

  void step(std::size_t sample, std::int64_t offset, int change) {
    if (change == 0) return;
    const Place at = place_of(static_cast<std::int64_t>(sample) * t + offset, t);
    std::uint32_t carry = 0;
    const std::uint32_t phase_row = kernel.phase_of(at.offset, carry);
    add_row(base + at.index + carry, kernel.row(phase_row), change);
  }
  void flip(std::size_t sample, std::int64_t offset, int change) {
    if (rows == nullptr) {
      step(sample, offset, change);
      return;
    }
    std::uint32_t carry = 0;
    const auto o = static_cast<std::uint32_t>(offset);
    const std::uint32_t phase_row = Exact ? o : kernel.phase_of(o, carry);
    const std::uint32_t* row = rows + std::size_t{phase_row} * StepKernel::kTaps;
    std::uint32_t* const at = base + (static_cast<std::int64_t>(sample) - 1) + carry;
    if (change > 0) {
      add_scaled(at, row);
    } else {
      subtract_scaled(at, row);
    }
  }
};

// One voice's steps over a piece, kept out of line: the flips' loop then has
// the registers to itself.
template <bool Exact>
__attribute__((noinline)) void play_voice(VoiceLevels& voice, std::uint32_t count,
                                          AddSteps<Exact> add) {
  voice.play(count, add);
}

}  // namespace

BandLimitedRenderer::BandLimitedRenderer(std::shared_ptr<StepKernel> kernel,
                                         std::shared_ptr<CrewOnCall> crew)
    : kernel_(kernel ? std::move(kernel) : std::make_shared<StepKernel>()),
      // Left unset: every batch clears what it uses. (The page's standard
      // library lacks make_unique_for_overwrite.)
      diff_(new std::uint32_t[kBatch + std::size_t{kMaxSlices} * kGap + kTail]),
      crew_(crew ? std::move(crew) : std::make_shared<CrewOnCall>()) {
  static_assert(kHistory + kTail <= kGap,
                "a slice's history and the steps that spill past the slice before fit the gap");
  for (Batch& batch : batches_of_) {
    batch.begun.reserve(kMaxPieces);
    batch.pieces.reserve(kMaxPieces);
  }
  levels_.fill(VoiceLevels(true));
}

BandLimitedRenderer::~BandLimitedRenderer() { land(); }

void BandLimitedRenderer::begin(const Stretch& stretch) {
  if (stretch.tick_step != tick_step_ || stretch.tick_step != kernel_->tick_step()) {
    // The batch being made reads the tick step and the kernel's table.
    flush();
    if (stretch.tick_step != kernel_->tick_step()) kernel_->build(stretch.tick_step);
    tick_step_ = stretch.tick_step;
  }
  if (taking_->begun.size() == kMaxPieces) flush();
  Begun& b = taking_->begun.emplace_back();
  b.tones = stretch.tones;
  b.lead = stretch.lead;
  b.changed = stretch.changed;
  next_begins_ = true;
}

void BandLimitedRenderer::render(Frame* out, std::uint32_t count) {
  while (count > 0) {
    if (taking_->samples == kBatch || taking_->pieces.size() == kMaxPieces) flush();
    Batch& batch = *taking_;
    const std::uint32_t n = std::min(count, kBatch - batch.samples);
    const int begun = next_begins_ ? static_cast<int>(batch.begun.size()) - 1 : -1;
    batch.pieces.push_back(Piece{out, n, batch.samples, begun});
    next_begins_ = false;
    batch.samples += n;
    out += n;
    count -= n;
  }
  if (!holding()) flush();
}

// The frames' running sum, once every step has reached its end, is the
// sum of the voices' levels: each kernel row adds up to 1 << kStepBits.
std::uint32_t BandLimitedRenderer::level_sum(const Levels& levels) const {
  std::uint32_t level = 0;
  for (std::size_t k = 0; k < CHANNEL_COUNT; ++k) {
    if (takes(k)) level += static_cast<std::uint32_t>(levels[k].level());
  }
  return level << StepKernel::kStepBits;
}

void BandLimitedRenderer::skip(std::uint32_t count) {
  flush();
  if (next_begins_) {
    const Begun& b = taking_->begun.back();
    for (std::size_t k = 0; k < CHANNEL_COUNT; ++k) {
      if (takes(k) && ((b.changed >> k) & 1)) levels_[k].start(b.tones[k], b.lead[k], tick_step_);
    }
    next_begins_ = false;
  }
  taking_->begun.clear();
  for (std::size_t k = 0; k < CHANNEL_COUNT; ++k) {
    if (takes(k)) levels_[k].skip(count);
  }
  sum_ = level_sum(levels_);
  std::fill(diff_.get(), diff_.get() + kTail, 0u);
}

void BandLimitedRenderer::start_flush() {
  if (taking_->pieces.empty()) {
    land();
    return;
  }
  // The batch is cut into slices while the one before is still being made,
  // from where that one leaves the voices: where each slice starts, and
  // where the batch ends, the voices' states moved on without their steps.
  const Levels& start = flying_ ? flight_end_ : levels_;
  const unsigned count = plan_slices(*taking_, planned_, start);
  planned_[0].levels = start;
  for (unsigned j = 1; j < count; ++j) {
    planned_[j].levels = planned_[j - 1].levels;
    move_voices<false>(*taking_, begin_of(planned_[j - 1], j - 1), begin_of(planned_[j], j),
                       planned_[j].levels, nullptr);
    planned_[j].sum = level_sum(planned_[j].levels);
  }
  Levels end = planned_[count - 1].levels;
  move_voices<false>(*taking_, begin_of(planned_[count - 1], count - 1), planned_[count - 1].to,
                     end, nullptr);
  land();
  flight_end_ = end;
  slice_count_ = count;
  std::swap(slices_, planned_);
  std::swap(making_, taking_);
  // A stretch begun with no piece yet stays for the next batch's first.
  if (next_begins_) taking_->begun.push_back(making_->begun.back());
  flying_ = true;
  // The rows of every volume that flips in the batch, made here: the
  // tasks only read them.
  for (const VoiceLevels& voice : levels_) kernel_->flip_rows(voice.swing());
  for (const Begun& b : making_->begun) {
    for (std::size_t k = 0; k < CHANNEL_COUNT; ++k) {
      if (takes(k)) kernel_->flip_rows(VoiceLevels::swing_of(b.tones[k], tick_step_, true));
    }
  }

  const std::size_t reach = making_->samples + std::size_t{count} * kGap + kTail;
  if (reach > cleared_) {
    std::fill(diff_.get() + cleared_, diff_.get() + reach, 0u);
    cleared_ = reach;
  }
  slices_[0].sum = sum_;
  if (count > 1) {
    sharing_->start(&BandLimitedRenderer::do_task, this, count);
  }
}

void BandLimitedRenderer::finish_flush() { land(); }

void BandLimitedRenderer::land() {
  if (!flying_) return;
  flying_ = false;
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
  std::fill(last_diff + last.to, last_diff + last.to + kTail, 0u);
  sum_ = last.sum;
  std::copy(tail.begin(), tail.end(), diff_.get());
  levels_ = last.levels;
  making_->pieces.clear();
  making_->begun.clear();
  making_->samples = 0;
}

// One slice takes the whole batch unless there is work enough to share;
// then each slice takes about as much of the work, and is at least a
// step's reach long, so that a slice's steps spill only into the next.
unsigned BandLimitedRenderer::plan_slices(const Batch& of, Slice* slices, const Levels& start) {
  auto alone = [&] {
    slices[0].from = 0;
    slices[0].to = of.samples;
    return 1u;
  };
  // The work of each piece: the flips of its voices, and its samples.
  const std::vector<Piece>& pieces = of.pieces;
  const std::uint32_t batch = of.samples;
  std::array<double, kMaxPieces> work{};
  double total = 0;
  {
    std::array<double, CHANNEL_COUNT> flips{};
    for (std::size_t k = 0; k < CHANNEL_COUNT; ++k) flips[k] = start[k].flips_per_sample();
    for (std::size_t p = 0; p < pieces.size(); ++p) {
      const Piece& piece = pieces[p];
      if (piece.begun >= 0) {
        const Begun& b = of.begun[static_cast<std::size_t>(piece.begun)];
        for (std::size_t k = 0; k < CHANNEL_COUNT; ++k) {
          flips[k] = takes(k) ? VoiceLevels::flips_per_sample(b.tones[k], tick_step_, true) : 0;
        }
      }
      double w = kSampleWork * piece.count;
      for (double f : flips) w += piece.count * f;
      work[p] = w;
      total += w;
    }
  }
  constexpr std::uint32_t kShortest = 2 * (kTail + 2);
  static_assert(kShortest > kHistory, "a slice's history lies in the batch");
  if (total < kShareFrom || batch < 2 * kShortest) return alone();
  Crew* const crew = sharing_ = crew_->get();
  if (crew == nullptr) return alone();
  // One slice for each helper (two with only one): the caller has work of
  // its own while they make the batch (the batch before leaves through the
  // edge, the next one's stretches come in), and then makes only what no
  // helper has taken yet. More slices measured slower.
  const unsigned count =
      std::min({kMaxSlices, std::max(crew->helpers(), 2u), batch / kShortest});
  if (count <= 1) return alone();
  // Cuts where the work done reaches j / count of the whole.
  std::uint32_t from = 0;
  double done = 0;
  std::size_t p = 0;
  for (unsigned j = 0; j < count; ++j) {
    Slice& slice = slices[j];
    slice.from = from;
    if (j + 1 == count) {
      slice.to = batch;
      break;
    }
    const double goal = total * (j + 1) / count;
    while (p + 1 < pieces.size() && done + work[p] < goal) done += work[p++];
    const Piece& piece = pieces[p];
    const double share = work[p] > 0 ? std::clamp((goal - done) / work[p], 0.0, 1.0) : 0.0;
    std::uint32_t cut = piece.offset + static_cast<std::uint32_t>(share * piece.count);
    // Every slice keeps at least kShortest samples, and leaves as much to
    // each slice after it.
    const std::uint32_t left = (count - 1 - j) * kShortest;
    cut = std::clamp(cut, from + kShortest, batch - left);
    slice.to = cut;
    from = cut;
  }
  return count;
}

template <typename Fn>
void BandLimitedRenderer::for_each_part(const Batch& of, std::uint32_t from, std::uint32_t to,
                                        Fn fn) const {
  // The pieces lie in order: from the first that reaches past `from`.
  const std::vector<Piece>& pieces = of.pieces;
  auto piece = std::partition_point(pieces.begin(), pieces.end(), [&](const Piece& p) {
    return p.offset + p.count <= from;
  });
  for (; piece != pieces.end() && piece->offset < to; ++piece) {
    const std::uint32_t start = std::max(from, piece->offset);
    const std::uint32_t end = std::min(to, piece->offset + piece->count);
    if (start < end) fn(*piece, start, end - start);
  }
}

// Moves every voice over samples `from` to `to` of the batch, with its
// steps into `diff` when Steps holds.
template <bool Steps>
void BandLimitedRenderer::move_voices(const Batch& of, std::uint32_t from, std::uint32_t to,
                                      Levels& levels,
                                      std::uint32_t* diff) {
  for (std::size_t k = 0; k < CHANNEL_COUNT; ++k) {
    if (!takes(k)) continue;  // silent in this buffer
    VoiceLevels& voice = levels[k];
    for_each_part(of, from, to, [&](const Piece& piece, std::uint32_t start, std::uint32_t n) {
      if (start == piece.offset && piece.begun >= 0) {
        // Only a stretch's first piece can begin with a change that came
        // earlier.
        const Begun& b = of.begun[static_cast<std::size_t>(piece.begun)];
        if ((b.changed >> k) & 1) voice.start(b.tones[k], b.lead[k], tick_step_);
      }
      if constexpr (Steps) {
        const std::uint32_t* rows = kernel_->made_flip_rows(voice.swing());
        std::uint32_t* const base = diff + 2 + start;
        if (kernel_->exact()) {
          play_voice(voice, n, AddSteps<true>{base, *kernel_, tick_step_, rows});
        } else {
          play_voice(voice, n, AddSteps<false>{base, *kernel_, tick_step_, rows});
        }
      } else {
        voice.skip(n);
      }
    });
  }
}

// A slice's steps: every voice over its samples, from where it begins (a
// slice after the first begins its history before its samples).
void BandLimitedRenderer::add_steps(unsigned j) {
  Slice& slice = slices_[j];
  move_voices<true>(*making_, begin_of(slice, j), slice.to, slice.levels, diff_of(j));
}

// A slice's samples, once its steps are in. The first goes on from the
// batch before: its running sum and the steps that spilled from it. A
// later slice needs no slice before it: every kernel row adds up to
// 1 << kStepBits, so where its history begins, the running sum of every
// step made before is the sum of the voices' levels there, but for the
// tails of the last steps, which end within the history. The history's
// differences add to that sum, and are cleared with the slice's own;
// the steps that spill past a slice other than the last are made again by
// the next one, and cleared here.
void BandLimitedRenderer::write_slice(unsigned j) {
  Slice& slice = slices_[j];
  std::uint32_t* const diff = diff_of(j);
  const std::uint32_t begin = begin_of(slice, j);
  if (j > 0) {
    std::uint32_t sum = slice.sum;
    for (std::uint32_t n = begin; n < slice.from; ++n) sum += diff[n];
    slice.sum = sum;
  }
  for_each_part(*making_, slice.from, slice.to, [&](const Piece& piece, std::uint32_t start,
                                          std::uint32_t n) {
    write_frames(piece.out + (start - piece.offset), diff + start, n, slice.sum);
  });
  std::fill(diff + begin, diff + slice.to, 0u);
  if (j + 1 < slice_count_) std::fill(diff + slice.to, diff + slice.to + kTail, 0u);
}

void BandLimitedRenderer::do_task(void* self, unsigned j) {
  auto& r = *static_cast<BandLimitedRenderer*>(self);
  r.add_steps(j);
  r.write_slice(j);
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
