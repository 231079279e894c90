#include "tone/mixer.h"

#include <cstring>

#include "wav/wav_writer.h"

namespace tinkra {

namespace {

// Adds one sounding channel's contributions over `count` samples to `diff` as
// changes: diff[j] holds how much the mix at sample j differs from sample j-1.
// Between two flips a channel adds the same value to every sample, so the cost
// is one step per flip, not per sample.
void add_channel(Channel& ch, std::uint32_t t, std::int16_t* diff,
                 std::size_t count) {
  const std::uint32_t h = ch.half_period;
  const int plus = contribution(1, ch.volume);
  const int minus = contribution(-1, ch.volume);

  // The first sample may flip several times: a new note can start with its
  // phase above its own half period.
  advance_wave(ch, t);
  int current = ch.polarity > 0 ? plus : minus;
  diff[0] = static_cast<std::int16_t>(diff[0] + current);
  if (count == 1) return;

  if (h < t) {
    // A wave that flips at least once per sample: step sample by sample.
    for (std::size_t j = 1; j < count; ++j) {
      advance_wave(ch, t);
      int next = ch.polarity > 0 ? plus : minus;
      diff[j] = static_cast<std::int16_t>(diff[j] + (next - current));
      current = next;
    }
    return;
  }

  // At most one flip per sample. With the phase p1 after sample 0, sample j
  // has accumulated p1 + j*t ticks, and the k-th flip falls on the first j
  // with p1 + j*t > k*h, that is j = floor((k*h - p1) / t) + 1. The quotient
  // is carried from flip to flip instead of divided anew.
  const std::uint32_t p1 = ch.phase;
  const std::uint32_t step_q = h / t;
  const std::uint32_t step_r = h % t;
  std::uint32_t q = (h - p1) / t;
  std::uint32_t r = (h - p1) % t;
  std::uint32_t flips = 0;
  const int swing = minus - plus;  // change at a flip from plus to minus
  int sign = current == plus ? 1 : -1;
  for (std::size_t j = q + 1; j < count; j = q + 1) {
    diff[j] = static_cast<std::int16_t>(diff[j] + sign * swing);
    sign = -sign;
    ++flips;
    q += step_q;
    r += step_r;
    if (r >= t) {
      r -= t;
      ++q;
    }
  }
  const std::uint64_t ticks =
      p1 + static_cast<std::uint64_t>(count - 1) * t - std::uint64_t{flips} * h;
  ch.phase = static_cast<std::uint32_t>(ticks);
  if (flips & 1) ch.polarity = static_cast<std::int8_t>(-ch.polarity);
}

}  // namespace

void mix_samples(std::array<Channel, CHANNEL_COUNT>& channels,
                 std::uint32_t tick_step, std::uint8_t* out,
                 std::size_t count) {
  std::int16_t diff[FILEBUF_SIZE];
  std::memset(diff, 0, count * sizeof diff[0]);
  for (Channel& ch : channels) {
    if (ch.half_period != 0) add_channel(ch, tick_step, diff, count);
  }
  int sum = 0;
  for (std::size_t j = 0; j < count; ++j) {
    sum += diff[j];
    out[j] = sample_from_sum(sum);
  }
}

}  // namespace tinkra
