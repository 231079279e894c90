#pragma once
// Turning the voices' state into output samples, one stretch at a time.
// Between two commands nothing but the waves changes, so the main loop hands
// a renderer whole stretches; each renderer also decides the sample format.

#include <array>
#include <cstdint>

#include "tone/channel.h"

namespace tinkra {

// The most samples one render() call is handed.
inline constexpr std::uint32_t MAX_RENDER_STRETCH = 8192;

class Renderer {
 public:
  virtual ~Renderer() = default;
  // Bytes of one output sample: 1 for 8-bit unsigned, 2 for 16-bit signed
  // little-endian.
  virtual unsigned bytes_per_sample() const = 0;
  // Whether the main loop hands this renderer one sample a turn, rechecking
  // every channel between two samples, as the plainest loop would.
  virtual bool one_sample_per_turn() const { return false; }
  // Makes `count` samples (1 to MAX_RENDER_STRETCH) into `out`, advancing
  // every sounding channel's wave as `count` single samples of `tick_step`
  // ticks would. Nothing else of the channels changes.
  virtual void render(std::array<Channel, CHANNEL_COUNT>& channels,
                      std::uint32_t tick_step, std::uint8_t* out,
                      std::uint32_t count) = 0;
};

}  // namespace tinkra
