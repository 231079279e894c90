#pragma once
// The same samples as the exact renderer, made one at a time and as plainly
// as they can be written: the reference the exact renderer is compared with.
// It keeps its own waves from the run's start and takes only the notes and
// volumes from each stretch, so that it shares no arithmetic of the waves
// with the sequencer or the exact renderer.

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
  std::array<Channel, CHANNEL_COUNT> channels_{};  // silent, polarity +1
};

}  // namespace tinkra
