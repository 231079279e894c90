#include "tone/channel.h"

namespace tinkra {

TimingBase make_timing_base(std::uint32_t sample_rate, bool tempo_adjust) {
  TimingBase base;
  base.sample_rate = sample_rate;
  if (tempo_adjust) {
    base.tick_step = (MASTER_CLOCK_HZ + sample_rate / 2) / sample_rate;
    base.master_clock = base.tick_step * sample_rate;
  } else {
    base.tick_step = MASTER_CLOCK_HZ / sample_rate;
    base.master_clock = MASTER_CLOCK_HZ;
  }
  return base;
}

void init_tone_generator(ToneGenerator& tone, std::uint32_t sample_rate,
                         bool tempo_adjust, const char* empty_text) {
  tone.channels = {};
  tone.sample_count = 0;
  tone.timing = make_timing_base(sample_rate, tempo_adjust);
  for (Channel& ch : tone.channels) {
    ch.tempo = 120;
    ch.volume = 8;
    ch.octave = 4;
    ch.default_length = 4;
    ch.key_shift = 0;
    ch.cursor = empty_text;
    ch.phase = 0;
    ch.polarity = 1;
  }
}

}  // namespace tinkra
