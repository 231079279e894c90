#pragma once
// The band-limited rendering: the same voices with the same timing as the
// exact mixer, but every change of a voice's level (each flip of its wave,
// the start and end of a note or rest, a change of volume) enters the output
// as a band-limited step placed at its tick, so no harmonic above half the
// sampling rate folds back into the audible band.
//
// Frames keep the exact mixer's levels, with kStepBits bits of fraction
// below the 8-bit scale's unit (frame_shift). A band-limited square wave
// rings past its level after each flip, short notes the most. No signal
// rings beyond the step's total variation (the sum of its kernel's sizes)
// times the largest level the voices reach together: 1.873 for the
// linear-phase step, 2.579 for the minimum-phase one (StepKernel); the
// output's edge clips and counts what passes its width.
//
// The output runs the kernel's latency() behind the exact rendering: it
// starts in silence, and the open score plays the last steps out after the
// score's end. Voices whose pitch is at or above half the sampling rate are
// left silent instead of folding down to a wrong pitch; their waves still
// run.
//
// The samples are made a batch at a time (what render() asks for until
// flush(), up to kBatch): each voice's steps go into a row of differences,
// whose running sum gives the samples. A batch with enough flips is cut into
// slices that a crew of threads makes side by side; every sum is an integer
// sum modulo 2^32, so the frames are those of one thread. While the crew
// makes one batch, begin() and render() already take the next one's
// stretches: its frames are made from the next start_flush() on, once the
// batch before is done.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "tone/crew.h"
#include "tone/level_changes.h"
#include "tone/renderer.h"
#include "tone/step_kernel.h"

namespace tinkra {

class BandLimitedRenderer final : public Renderer {
 public:
  // All memory is taken here. Buffers of one reading (the mix and its
  // stems) share one kernel table, built by whichever meets a new tick step
  // first. They can also share one crew of threads, as they make their
  // frames in turn.
  explicit BandLimitedRenderer(std::shared_ptr<StepKernel> kernel = nullptr,
                               std::shared_ptr<CrewOnCall> crew = nullptr);
  // A batch still being made is finished first: its tasks read this.
  ~BandLimitedRenderer() override;
  BandLimitedRenderer(const BandLimitedRenderer&) = delete;
  BandLimitedRenderer& operator=(const BandLimitedRenderer&) = delete;
  const std::shared_ptr<StepKernel>& kernel() const { return kernel_; }
  const std::shared_ptr<CrewOnCall>& crew() const { return crew_; }

  int frame_shift() const override { return StepKernel::kStepBits; }
  std::uint32_t latency() const override { return kernel_->latency(); }
  // The last step's reach, so that every voice's last step is played out
  // and the output ends at rest.
  std::uint32_t tail() const override { return StepKernel::kReach + 2; }
  void begin(const Stretch& stretch) override;
  void render(Frame* out, std::uint32_t count) override;
  // Finishes the batch that an earlier start_flush() started, if any, then
  // starts on the frames asked for since.
  void start_flush() override;
  void finish_flush() override;
  bool works_meanwhile() const override { return true; }
  // The voices' waves run on and every step before counts whole; the
  // steps of the last frames before a place reach past it, so a kernel's
  // length of frames is made for real before it.
  void skip(std::uint32_t count) override;
  std::uint32_t history() const override { return StepKernel::kTaps + 1; }

 private:
  // Samples made at once at most, and the render() calls and stretches
  // they may come from. A batch is made in slices: each slice's steps go
  // into the differences first, then its samples are made from them. With
  // a crew of threads, whoever is free takes the next slice.
  static constexpr std::uint32_t kBatch = 32768;
  static constexpr std::size_t kMaxPieces = 128;
  static constexpr unsigned kMaxSlices = 16;
  // Entries between two slices' differences: a slice's history and a
  // step's reach past a sample.
  static constexpr std::uint32_t kGap = 96;
  // Work (in flips; a sample counts for kSampleWork of one) below which a
  // batch stays in one slice, and the work of a slice.
  static constexpr double kShareFrom = 1000;
  static constexpr double kSampleWork = 0.15;

  // Each voice's level changes, hushed at and above half the rate.
  using Levels = std::array<VoiceLevels, CHANNEL_COUNT>;
  // A stretch begun in this batch: its voices' tones, which of them
  // changed (bit k: voice k) and the ticks by which each change came
  // before it.
  struct Begun {
    std::array<VoiceTone, CHANNEL_COUNT> tones{};
    std::array<std::uint32_t, CHANNEL_COUNT> lead{};
    std::uint8_t changed = 0;
  };
  // One render() call's samples (or part of one): where they go, and
  // where they start in the batch. `begun` is the stretch it starts, or -1
  // when it goes on with the one before.
  struct Piece {
    Frame* out;
    std::uint32_t count;
    std::uint32_t offset;
    int begun;
  };
  // Samples `from` to `to` of the batch: the voices where the slice begins
  // (where they end, once its steps are in) and the running sum there. A
  // slice after the first begins kHistory samples before its own, with
  // the sum of its voices' levels, and makes the steps that reach into its
  // samples again. Each slice's differences lie kGap entries further into
  // diff_ than the last one's, so that its history and the steps that
  // reach past a slice never meet those of the next.
  struct Slice {
    std::uint32_t from = 0;
    std::uint32_t to = 0;
    Levels levels{};
    std::uint32_t sum = 0;
  };
  // A history longer than a step's reach past its sample (a row, and one
  // entry for a step rounded to the next sample's first row), with two to
  // spare: every step made before it has ended by the slice's first sample.
  static constexpr std::uint32_t kHistory = StepKernel::kTaps + 3;
  static std::uint32_t begin_of(const Slice& slice, unsigned j) {
    return j == 0 ? slice.from : slice.from - kHistory;
  }

  // The stretches and pieces of one batch.
  struct Batch {
    std::vector<Begun> begun;
    std::vector<Piece> pieces;
    std::uint32_t samples = 0;
  };

  // Makes the frames of the batch started, and readies the next.
  void land();
  // Cuts the batch into slices of about equal work; returns how many.
  // Cuts batch `of`, whose voices start at `start`, into `slices`.
  unsigned plan_slices(const Batch& of, Slice* slices, const Levels& start);
  std::uint32_t* diff_of(unsigned slice) { return diff_.get() + std::size_t{slice} * kGap; }
  void add_steps(unsigned slice);
  // The running sum of the voices' levels once their steps have ended.
  std::uint32_t level_sum(const Levels& levels) const;
  template <bool Steps>
  void move_voices(const Batch& of, std::uint32_t from, std::uint32_t to, Levels& levels,
                   std::uint32_t* diff);
  void write_slice(unsigned slice);
  static void write_frames(Frame* out, const std::uint32_t* diff, std::uint32_t count,
                           std::uint32_t& sum);
  // Task k of a shared batch: slice k's steps and samples.
  static void do_task(void* self, unsigned task);
  // Calls fn(piece, start, count) for each piece's samples of batch `of`
  // from `from` to `to`.
  template <typename Fn>
  void for_each_part(const Batch& of, std::uint32_t from, std::uint32_t to, Fn fn) const;
  std::uint32_t tick_step_ = 0;
  std::shared_ptr<StepKernel> kernel_;
  // diff_[n]: how much output sample n of the batch differs from the one
  // before, in units of 2^-kStepBits of the 8-bit scale; the steps' tails
  // past the batch wait in the entries behind it. The first member's.
  // Cleared up to `cleared_` as batches first reach further, so that
  // memory that short batches never reach is never touched.
  std::unique_ptr<std::uint32_t[]> diff_;
  std::size_t cleared_ = 0;
  std::uint32_t sum_ = 0;  // the running sum at the last frame made
  // Each voice where the last batch left it.
  Levels levels_{};
  // Two batches in turn: the one whose frames are made (`making_`, read by
  // the tasks) and the one that begin() and render() fill meanwhile.
  std::array<Batch, 2> batches_of_{};
  Batch* making_ = &batches_of_[0];
  Batch* taking_ = &batches_of_[1];
  bool next_begins_ = false;  // the next piece is its stretch's first
  // The batch's slices, in two sets in turn: those of the batch being made,
  // and those of the next, planned meanwhile; where the batch being made
  // leaves the voices; and for each slice, the number of the batch whose
  // steps it holds.
  std::array<std::array<Slice, kMaxSlices>, 2> slice_sets_{};
  Slice* slices_ = slice_sets_[0].data();
  Slice* planned_ = slice_sets_[1].data();
  Levels flight_end_{};
  unsigned slice_count_ = 1;
  // The crew that shares the batches.
  std::shared_ptr<CrewOnCall> crew_;
  Crew* sharing_ = nullptr;  // the crew of a batch with more than one slice
  bool flying_ = false;      // start_flush() has started `making_`, not yet landed
};

}  // namespace tinkra
