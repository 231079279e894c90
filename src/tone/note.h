#pragma once
// Notes and rests on the tick grid: tone periods and durations.

#include <array>
#include <cstdint>

#include "tone/channel.h"

namespace tinkra {

// Tone periods of the sound generator, C of octave 1 to B of octave 8. A note
// of entry n flips its square wave every 16 x period master-clock ticks. The
// values are the chip's own list, not a tuning formula: several differ by one
// from the nearest equal-tempered period.
inline constexpr std::array<std::uint16_t, 96> TONE_PERIODS = {
    3421, 3228, 3047, 2876, 2715, 2562, 2419, 2283, 2155, 2034, 1920, 1812,
    1711, 1614, 1524, 1438, 1358, 1281, 1210, 1142, 1078, 1017, 960,  906,
    855,  807,  762,  719,  679,  641,  605,  571,  539,  509,  480,  453,
    428,  404,  381,  360,  339,  320,  302,  285,  269,  254,  240,  227,
    214,  202,  190,  180,  170,  160,  151,  143,  135,  127,  120,  113,
    107,  101,  95,   90,   85,   80,   76,   71,   67,   64,   60,   57,
    53,   50,   48,   45,   42,   40,   38,   36,   34,   32,   30,   28,
    27,   25,   24,   22,   21,   20,   19,   18,   17,   16,   15,   14,
};

// Duration in master-clock ticks of a note of `length` (1 = whole) at `tempo`
// quarter notes per minute, before dots.
inline std::uint32_t note_duration(std::uint32_t master_clock,
                                   std::uint32_t length, std::uint32_t tempo) {
  return (240u * master_clock) / (length * tempo);
}

// Starts a note (entry `note` of TONE_PERIODS) or, with `note` -1, a rest on
// `channel`: sets its half period and adds the duration of `length` at
// `tempo`, lengthened by `dots`, to its remaining time. The wave runs on from
// where it stands. Returns whether the duration without its dots is shorter
// than one sample.
bool start_tone(Channel& channel, const TimingBase& timing, int note,
                std::uint32_t length, std::uint32_t tempo, std::uint32_t dots);

}  // namespace tinkra
