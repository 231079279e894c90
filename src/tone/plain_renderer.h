#pragma once
// The same samples as the exact renderer, made one at a time and as plainly
// as they can be written: the reference the exact renderer is compared with.

#include "tone/renderer.h"

namespace tinkra {

class PlainRenderer : public Renderer {
 public:
  unsigned bytes_per_sample() const override { return 1; }
  bool one_sample_per_turn() const override { return true; }
  void render(std::array<Channel, CHANNEL_COUNT>& channels,
              std::uint32_t tick_step, std::uint8_t* out,
              std::uint32_t count) override;
};

}  // namespace tinkra
