#include "tone/note.h"

namespace tinkra {

namespace {

// Signed 32-bit addition that wraps, as the time arithmetic requires.
std::int32_t wrapping_add(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) +
                                   static_cast<std::uint32_t>(b));
}

}  // namespace

bool start_tone(Channel& channel, const TimingBase& timing, int note,
                std::uint32_t length, std::uint32_t tempo, std::uint32_t dots) {
  channel.half_period =
      note < 0 ? 0 : static_cast<std::uint32_t>(TONE_PERIODS[static_cast<std::size_t>(note)]) * 16;
  // A channel that had ended starts its line from the line's start.
  if (channel.remaining == ENDED_MARK) channel.remaining = 0;
  std::uint32_t duration = note_duration(timing.master_clock, length, tempo);
  channel.remaining =
      wrapping_add(channel.remaining, static_cast<std::int32_t>(duration));
  // Each dot adds half of the previous addition, starting from the whole of
  // remaining, so a deficit carried in from the last note is halved too.
  std::int32_t base = channel.remaining;
  for (std::uint32_t i = 0; i < dots; ++i) {
    base >>= 1;  // arithmetic: the floor of half, -7 gives -4
    channel.remaining = wrapping_add(channel.remaining, base);
  }
  return duration < timing.tick_step;
}

}  // namespace tinkra
