#pragma once
// What the sequencer tells of each note and rest as it plays: for a piano
// roll, a highlight of the sounding command, or an export of note times.

#include <cstdint>

namespace tinkra {

struct NoteEvent {
  int voice = 0;              // 0..5
  int note = -1;              // entry 0..95 of the tone period table; -1: a rest
  std::uint8_t volume = 0;    // 0..15, as the score set it (muting aside)
  std::uint8_t tempo = 0;     // the voice's tempo, quarter notes a minute
  // In ticks of the timing base (tick_step of them per sample), from the
  // run's start: where the note began and where its duration, dots
  // included, ends.
  std::uint64_t start_tick = 0;
  std::uint64_t end_tick = 0;
  // The first sample it sounds in, and the sample at which the voice's next
  // command took over (equal when it was shorter than one sample).
  std::uint64_t start_sample = 0;
  std::uint64_t end_sample = 0;
  // The command's place in the score file, both from 1.
  std::int32_t line = 0;
  std::int32_t column = 0;
  // The pass of a looped score it plays in, from 1: the intro and the
  // loop's first pass are 1; passes past the last sound under the fade.
  std::uint32_t pass = 1;
};

// Where the note events go: each once its voice has moved on, so that its
// end is known (the notes still sounding at the score's end come last). The
// events of different voices come in the order of their ends' samples. A
// reading that stops leaves the notes then sounding untold.
class NoteSink {
 public:
  virtual ~NoteSink() = default;
  virtual void note(const NoteEvent& event) = 0;
};

}  // namespace tinkra
