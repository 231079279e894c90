#pragma once
// The same samples as the exact renderer, made one at a time and as plainly
// as they can be written: the reference the exact renderer is compared with.
// It keeps its own waves from the run's start and takes only the tones and
// volumes from each stretch, so that it shares no arithmetic of the waves
// with the level changes that the other buffers add.

#include "tone/renderer.h"

namespace tinkra {

class PlainRenderer : public Renderer {
 public:
  // The reference takes one sample a turn, rechecking every voice between
  // two samples, as the plainest loop would.
  std::uint32_t most_per_stretch() const override { return 1; }
  void begin(const Stretch& stretch) override;
  void render(Frame* out, std::uint32_t count) override;

 private:
  std::uint32_t tick_step_ = 0;
  // Each voice's wave, tone and volume, kept here from the run's start.
  struct Wave {
    std::uint32_t phase = 0;        // ticks into the current half wave
    std::uint32_t half_period = 0;  // ticks between two flips; 0 = silent
    int polarity = 1;
    std::uint8_t volume = 8;
  };
  std::array<Wave, CHANNEL_COUNT> channels_{};
};

}  // namespace tinkra
