#include "engine/playback.h"

#include <algorithm>

#include "cli/fatal.h"
#include "score/dispatch.h"
#include "score/token.h"
#include "engine/conversion.h"
#include "tone/mixer.h"

namespace tinkra {

namespace {

constexpr std::uint32_t kNoLimit = UINT32_MAX;

// How many samples can be made before some channel needs its next command:
// 0 when no channel has time left. A channel whose note was too short to cover
// the time it owed runs its next command after one sample.
std::uint32_t samples_until_next_command(const Conversion& conv) {
  const std::uint32_t t = conv.tone.timing.tick_step;
  std::uint32_t run = kNoLimit;
  bool any_time_left = false;
  for (const Channel& ch : conv.tone.channels) {
    if (ch.remaining > 0) {
      any_time_left = true;
      std::uint32_t r = static_cast<std::uint32_t>(ch.remaining);
      run = std::min(run, r / t + (r % t != 0));
    } else if (ch.remaining != ENDED_MARK) {
      run = 1;
    }
  }
  return any_time_left ? run : 0;
}

// Makes `count` samples and takes their time off every channel that has not
// ended.
void make_samples(Conversion& conv, std::uint32_t count) {
  ToneGenerator& tone = conv.tone;
  const std::uint32_t t = tone.timing.tick_step;
  std::uint32_t left = count;
  while (left > 0) {
    std::size_t room = 0;
    std::uint8_t* out = free_space(conv.writer, room);
    auto chunk = static_cast<std::uint32_t>(std::min<std::size_t>(left, room));
    mix_samples(tone.channels, t, out, chunk);
    commit_samples(conv.writer, chunk);
    left -= chunk;
  }
  const std::uint32_t ticks = count * t;
  for (Channel& ch : tone.channels) {
    if (ch.remaining != ENDED_MARK) {
      ch.remaining = static_cast<std::int32_t>(
          static_cast<std::uint32_t>(ch.remaining) - ticks);
    }
  }
  tone.sample_count += count;
}

}  // namespace

bool line_finished(const Conversion& conv) {
  for (const Channel& ch : conv.tone.channels) {
    if (!is_terminator(*ch.cursor) || ch.remaining > 0) return false;
  }
  return true;
}

void run_due_channels(Conversion& conv) {
  for (int i = 0; i < CHANNEL_COUNT; ++i) {
    if (conv.tone.channels[i].remaining <= 0) interpret_channel(conv, i);
  }
}

void run_playback(Conversion& conv) {
  for (;;) {
    if (line_finished(conv) && read_score_line(conv) < 0) return;
    run_due_channels(conv);
    std::uint32_t run = samples_until_next_command(conv);
    if (run == 0) continue;
    // Between two commands nothing but the waves changes, so the whole stretch
    // is made at once.
    std::uint32_t room = MAX_DATA_SIZE - conv.tone.sample_count;
    if (run > room) {
      make_samples(conv, room);
      fatal_exit(conv.console, "\nerror: WAVE data too large.");
    }
    make_samples(conv, run);
  }
}

}  // namespace tinkra
