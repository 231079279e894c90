/*
 * Plays a conversion one sample per turn: it reads a line when the last is finished, runs the
 * channels that are due, then mixes the voices into one byte.
 */
#include "support/reference_playback.h"

#include "cli/fatal.h"
#include "engine/conversion.h"
#include "engine/playback.h"

namespace tinkra::testing {

void run_reference_playback(Conversion& conv) {
  ToneGenerator& tone = conv.tone;
  const std::uint32_t t = tone.timing.tick_step;
  for (;;) {
    if (line_finished(conv) && read_score_line(conv) < 0) return;
    run_due_channels(conv);
    bool any_time_left = false;
    for (const Channel& ch : tone.channels) {
      if (ch.remaining > 0) any_time_left = true;
    }
    // With no time left on any channel this turn makes no sample; the next one looks for more
    // input first.
    if (!any_time_left) continue;

    int sum = 0;
    for (Channel& ch : tone.channels) {
      int value = 0;
      if (ch.half_period != 0) {
        ch.phase += t;
        // A step may span several half periods. With a step of 100 and a half period of 250, phase
        // goes 100, 200, 300, then flips and keeps 50.
        while (ch.phase > ch.half_period) {
          ch.polarity = static_cast<std::int8_t>(-ch.polarity);
          ch.phase -= ch.half_period;
        }
        value = static_cast<std::int8_t>(
            static_cast<std::uint8_t>(ch.polarity * ch.volume * 2));
      }
      if (ch.remaining != ENDED_MARK) {
        // Subtracting as unsigned avoids signed overflow, and the count may pass below zero.
        ch.remaining = static_cast<std::int32_t>(
            static_cast<std::uint32_t>(ch.remaining) - t);
      }
      sum += value;
    }
    // The limits are symmetrical around silence, so the byte written lies between 1 and 255, with
    // 128 as the middle.
    if (sum < -127) sum = -127;
    if (sum > 127) sum = 127;
    if (tone.sample_count == MAX_DATA_SIZE) {
      fatal_exit(conv.console, "\nerror: WAVE data too large.");
    }
    write_sample(conv.writer, static_cast<std::uint8_t>(sum + 128));
    ++tone.sample_count;
  }
}

}  // namespace tinkra::testing
