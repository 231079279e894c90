#pragma once
// The exact rendering: ideal square waves sampled on the tick grid and
// summed, frames on the 8-bit scale (frame_shift 0). Fast: the cost follows
// the number of flips, not of samples.

#include <cstdint>

#include "tone/renderer.h"

namespace tinkra {

class ExactRenderer : public Renderer {
 public:
  // With `wide_sums` false, the samples are summed sixteen to a register
  // even on a processor that takes 32: the same frames either way.
  explicit ExactRenderer(bool wide_sums = true);
  void begin(const Stretch& stretch) override;
  void render(Frame* out, std::uint32_t count) override;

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
  // The same, modulo 256, for a mix that stays within -127..127.
  alignas(64) std::uint8_t small_diff_[MAX_RENDER_STRETCH] = {};
  // The processor sums 32 samples to a register.
  bool wide_sums_ = false;
};

}  // namespace tinkra
