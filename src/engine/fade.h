#pragma once
// The fade at the end of an output: a gain on the finished samples, falling
// in a straight line over `length` frames to silence at `end`. Frame f of
// the fade, end - length <= f < end, is scaled by (end - f) / length: the
// first by 1, the last by 1 / length. 8-bit samples are scaled around 128,
// 16- and 24-bit ones around 0; a scaled value is rounded to the nearest
// whole number, a half away from the centre, so that a wave stays symmetric.

#include <cstddef>
#include <cstdint>

namespace tinkra {

// `sample` x left / length, to the nearest, a half away from 0: a sample of
// the fade, `left` frames before its end.
std::int32_t faded(std::int32_t sample, std::uint64_t left, std::uint32_t length);

// The fade's gain at frame `frame`: 1 before it, 0 from `end` on.
double fade_gain(std::uint64_t frame, std::uint64_t end, std::uint32_t length);

// Frames of a fade of `ms` milliseconds at `rate`, to the nearest frame.
std::uint32_t fade_frames(std::uint32_t ms, std::uint32_t rate);

}  // namespace tinkra
