#pragma once
// Sample buffers: each turns the stretches that the sequencer hands it into
// output samples of its own format, and knows nothing of the score. One
// reading of a score can feed any number of them (the mix and every stem).

#include <array>
#include <cstdint>

#include "tone/channel.h"
#include "tone/stretch.h"

namespace tinkra {

// The most samples one render() call is handed.
inline constexpr std::uint32_t MAX_RENDER_STRETCH = 8192;

// Bit k set: voice k.
inline constexpr std::uint8_t ALL_VOICES = (1u << CHANNEL_COUNT) - 1;

class Renderer {
 public:
  virtual ~Renderer() = default;
  // Bytes of one output sample: 1 for 8-bit unsigned, 2 for 16-bit signed
  // little-endian.
  virtual unsigned bytes_per_sample() const = 0;
  // The voices whose sound this buffer takes (bit k: voice k); the others
  // are left out as if silent. Set before the first stretch.
  void take_voices(std::uint8_t voices) { voices_ = voices; }
  std::uint8_t voices() const { return voices_; }
  // Starts the next stretch. Its samples then come from render() calls
  // whose counts add up to the stretch's.
  virtual void begin(const Stretch& stretch) = 0;
  // Makes the next `count` samples (1 to MAX_RENDER_STRETCH) of the stretch
  // into `out`.
  virtual void render(std::uint8_t* out, std::uint32_t count) = 0;

 protected:
  // The stretch's voices as this buffer hears them: a voice it does not take
  // is silent.
  void copy_taken(const Stretch& stretch,
                  std::array<Channel, CHANNEL_COUNT>& channels) const {
    channels = stretch.channels;
    for (int k = 0; k < CHANNEL_COUNT; ++k) {
      if (!((voices_ >> k) & 1)) channels[static_cast<std::size_t>(k)].half_period = 0;
    }
  }

 private:
  std::uint8_t voices_ = ALL_VOICES;
};

}  // namespace tinkra
