#pragma once
// The six tone channels and the timing base that ties score time to output
// time. A channel is the tone of a voice's square wave, its loudness and the
// time left of its note or rest; the waves themselves run in the buffers
// (tone/level_changes.h).

#include <array>
#include <cstdint>

namespace tinkra {

inline constexpr int CHANNEL_COUNT = 6;
// `remaining` of a channel that has met the end of its text in this line. Every
// other test on `remaining` sees it simply as the smallest signed value.
inline constexpr std::int32_t ENDED_MARK = INT32_MIN;
// Ticks per second of the sound generator's master clock.
inline constexpr std::uint32_t MASTER_CLOCK_HZ = 3579545;

struct Channel {
  std::int32_t remaining = 0;     // ticks left of the sounding note or rest
  std::uint32_t half_period = 0;  // ticks between two flips; 0 = silent
  std::uint8_t volume = 8;        // 0..15; a sounding channel adds +-2 x volume
};

struct TimingBase {
  std::uint32_t sample_rate = 0;   // output samples per second
  std::uint32_t tick_step = 0;     // master-clock ticks per output sample
  std::uint32_t master_clock = 0;  // ticks per second for note durations
};

// The timing base for a sampling rate. With tempo adjust on, tick_step is
// rounded to the nearest whole number and durations are reckoned at
// tick_step x sample_rate ticks per second, so they are exact in output time.
TimingBase make_timing_base(std::uint32_t sample_rate, bool tempo_adjust);

struct ToneGenerator {
  std::array<Channel, CHANNEL_COUNT> channels{};  // silent, no time left
  TimingBase timing{};
};

}  // namespace tinkra
