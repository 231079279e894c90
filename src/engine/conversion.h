#pragma once
// Everything one conversion works on: the console, the six channels and the
// timing base, the score reader and the WAVE writer. Built once per run; a
// test builds a fresh one over memory.

#include "cli/console.h"
#include "score/line_reader.h"
#include "tone/channel.h"
#include "wav/wav_writer.h"

namespace tinkra {

struct Conversion {
  Conversion(Console& console, ByteSource& score, ByteSink& wave,
             std::uint32_t sample_rate, bool tempo_adjust)
      : console(console), reader(score), writer(console, wave) {
    init_tone_generator(tone, sample_rate, tempo_adjust, reader.line_buffer);
  }
  Conversion(const Conversion&) = delete;
  Conversion& operator=(const Conversion&) = delete;

  Console& console;
  ToneGenerator tone;
  ScoreReader reader;
  WavWriter writer;
};

}  // namespace tinkra
