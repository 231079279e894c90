#pragma once
// The six voices and the timing base that ties score time to output time.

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
  std::uint8_t tempo = 0;           // quarter notes per minute, 1..255
  std::uint8_t volume = 0;          // 0..15; a sounding channel adds +-2 x volume
  std::int8_t octave = 0;           // 1..8
  std::uint8_t default_length = 0;  // 1..255, 4 = quarter note
  std::int8_t key_shift = 0;        // semitones added to every note, -100..100
  std::int32_t remaining = 0;       // ticks left of the sounding note or rest
  std::uint32_t phase = 0;          // ticks into the current half wave
  std::uint32_t half_period = 0;    // ticks between two flips; 0 = silent
  std::int8_t polarity = 0;         // +1 or -1
  const char* cursor = nullptr;     // next command in the line text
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
  std::array<Channel, CHANNEL_COUNT> channels{};
  TimingBase timing{};
  std::uint32_t sample_count = 0;  // sample bytes made: the data chunk size
};

// Every channel at its defaults, silent with no time left and its cursor at
// `empty_text`; sample_count 0; the timing base from the command line.
void init_tone_generator(ToneGenerator& tone, std::uint32_t sample_rate,
                         bool tempo_adjust, const char* empty_text);

}  // namespace tinkra
