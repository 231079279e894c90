#pragma once
// The exact rendering: ideal square waves sampled on the tick grid and
// summed, frames on the 8-bit scale (frame_shift 0). Fast: the cost follows
// the number of flips, not of samples.

#include <cstdint>

#include <array>

#include "tone/level_changes.h"
#include "tone/renderer.h"

namespace tinkra {

class ExactRenderer : public Renderer {
 public:
  // With `wide_sums` false, the samples are summed sixteen to a register
  // even on a processor that takes 32: the same frames either way.
  explicit ExactRenderer(bool wide_sums = true);
  void begin(const Stretch& stretch) override;
  void render(Frame* out, std::uint32_t count) override;
  bool makes_narrow() const override { return true; }
  bool render_narrow(std::int8_t* out, std::uint32_t count) override;
  // The voices' waves run on; the mix's level is their levels' sum.
  void skip(std::uint32_t count) override;

 private:
  // The largest size the mix of the voices taken can reach.
  int reach() const;
  // Adds the next `count` samples' 8-bit changes; returns the level before.
  int add_small_changes(std::uint32_t count);
  // The voices' level changes, and the mix's level after the last sample.
  std::array<VoiceLevels, CHANNEL_COUNT> levels_{};
  int level_ = 0;
  // How much the mix at each sample differs from the one before; all zero
  // between calls.
  alignas(64) std::int16_t diff_[MAX_RENDER_STRETCH] = {};
  // The same, modulo 256, for a mix that stays within -127..127.
  alignas(64) std::uint8_t small_diff_[MAX_RENDER_STRETCH] = {};
  // The processor sums 32 samples to a register.
  bool wide_sums_ = false;
};

}  // namespace tinkra
