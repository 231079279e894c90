#pragma once
// The exact rendering: ideal square waves sampled on the tick grid, summed,
// clipped and written as 8-bit unsigned samples. Fast: the cost follows the
// number of flips, not of samples.

#include <cstdint>

#include "tone/renderer.h"

namespace tinkra {

class ExactRenderer : public Renderer {
 public:
  // With `wide_sums` false, the samples are summed sixteen to a register
  // even on a processor that takes 32: the same bytes either way.
  explicit ExactRenderer(bool wide_sums = true);
  unsigned bytes_per_sample() const override { return 1; }
  void begin(const Stretch& stretch) override;
  void render(std::uint8_t* out, std::uint32_t count) override;
  ClipCount clip_count() const override { return clips_; }

  // Reciprocals of the tick step, made once per tick step: they replace the
  // divisions that every stretch of every channel would otherwise need.
  struct Reciprocals {
    Reciprocals() = default;
    explicit Reciprocals(std::uint32_t t);
    std::uint32_t tick_step = 0;
    std::uint64_t of_t = 0;   // floor((2^64 - 1) / t)
    std::uint64_t of_2t = 0;  // floor((2^64 - 1) / 2t)
  };

 private:
  Reciprocals recip_;
  // The voices' waves within the current stretch.
  std::array<Channel, CHANNEL_COUNT> channels_{};
  // How much the mix at each sample differs from the one before; all zero
  // between calls.
  alignas(64) std::int16_t diff_[MAX_RENDER_STRETCH] = {};
  // The same, modulo 256, for a mix that cannot clip.
  alignas(64) std::uint8_t small_diff_[MAX_RENDER_STRETCH] = {};
  ClipCount clips_;
  std::uint64_t made_ = 0;
  // The processor sums 32 samples to a register.
  bool wide_sums_ = false;
};

}  // namespace tinkra
