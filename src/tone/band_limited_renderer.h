#pragma once
// The band-limited rendering: the same voices with the same timing as the
// exact mixer, but every change of a voice's level (each flip of its wave,
// the start and end of a note or rest, a change of volume) enters the output
// as a band-limited step placed at its tick, so no harmonic above half the
// sampling rate folds back into the audible band.
//
// Levels keep the exact mixer's scale: a voice at volume v swings +-2v on the
// 8-bit scale, +-512v on the 16-bit one. A band-limited square wave peaks
// above its level: by about 18% after each flip of a low note, by up to 29%
// on high notes, whose wave is little more than its fundamental (4/pi of the
// level). Sums of the voices' levels up to 96 (six voices at V8) never clip;
// louder mixes are clipped hard at +-32767 (16 bits) or at 128 +- 127
// (8 bits), as the exact mixer clips at +-127.
//
// A step reaches StepKernel::kHalfWidth samples to either side of its tick,
// so the output runs kLatency samples behind the exact rendering: it starts
// with that much silence and leaves off the last kLatency samples of the
// score's sound. Voices whose pitch is at or above half the sampling rate are
// left silent instead of folding down to a wrong pitch; their waves still run.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "tone/renderer.h"
#include "tone/step_kernel.h"

namespace tinkra {

class BandLimitedRenderer final : public Renderer {
 public:
  // Samples by which the output lags the exact rendering.
  static constexpr std::uint32_t kLatency = StepKernel::kHalfWidth + 1;

  // `bits`: 16 or 24 for signed little-endian samples, 8 for unsigned ones
  // around 128. Any other value is taken as 16. All memory is taken here. Buffers
  // of one reading (the mix and its stems) share one kernel table, built by
  // whichever meets a new tick step first.
  explicit BandLimitedRenderer(unsigned bits = 16,
                               std::shared_ptr<StepKernel> kernel = nullptr);
  const std::shared_ptr<StepKernel>& kernel() const { return kernel_; }

  // The 24-bit scale: 2^kScale24Bits per unit of the 8-bit one.
  static constexpr int kScale24Bits = 14;
  static constexpr std::uint32_t kUnityGain = 1u << 16;

  unsigned bytes_per_sample() const override { return bits_ / 8; }
  void begin(const Stretch& stretch) override;
  void render(std::uint8_t* out, std::uint32_t count) override;
  ClipCount clip_count() const override;
  bool set_gain(std::uint32_t gain_q16) override;

 private:
  // Samples made per pass over the voices.
  static constexpr std::uint32_t kChunk = 4096;

  // What the output has seen of one voice so far.
  struct Voice {
    int level = 0;                // the voice's level at the stretch start
    std::uint64_t flip_age = ~std::uint64_t{0};  // ticks since its last flip
    int flip_step = 0;            // the change that flip made
  };

  void render_chunk(std::uint8_t* out, std::uint32_t count, bool first);
  void add_voice(Channel& ch, Voice& voice, std::uint32_t count,
                 std::uint32_t lead);
  // Adds a step of `change` at `tick` ticks after the chunk's start (from
  // -2 tick steps on).
  void add_step(std::int64_t tick, int change);
  template <bool Exact>
  void add_flips(Voice& voice, int pol, int swing, std::uint8_t volume,
                 std::uint32_t h, std::uint32_t phase, std::uint32_t count);
  void write_samples(std::uint8_t* out, std::uint32_t count);
  template <unsigned Bits, bool Gain>
  void write_as(std::uint8_t* out, std::uint32_t count);
  void note_clipped(std::uint32_t count, std::uint32_t clipped);

  unsigned bits_;
  std::uint32_t tick_step_ = 0;
  std::shared_ptr<StepKernel> kernel_;
  // diff_[n]: how much output sample n of the chunk differs from the one
  // before, in units of 2^-kStepBits of the 8-bit scale; the steps' tails
  // past the chunk wait in the entries behind it.
  std::vector<std::uint32_t> diff_;
  std::uint32_t sum_ = 0;  // the running sum at the last sample written
  std::uint32_t gain_ = kUnityGain;
  std::uint64_t made_ = 0;        // samples written
  std::uint32_t peak_ = 0;        // the largest size of the sum so far
  std::uint64_t clips_ = 0;       // samples clipped
  std::uint64_t first_clip_ = 0;  // the first of them
  std::array<Voice, CHANNEL_COUNT> voices_{};
  // The current stretch: the voices' waves within it, the ticks by which
  // each voice's change of note came before it, and whether its first
  // sample is still to be made.
  std::array<Channel, CHANNEL_COUNT> channels_{};
  std::array<std::uint32_t, CHANNEL_COUNT> lead_{};
  bool at_start_ = false;
};

}  // namespace tinkra
