/*
 * Turns entries of the tone period table into names, frequencies and MIDI keys, checking the range
 * before wave_ticks() indexes the table unchecked.
 */
#include "tone/pitch.h"

#include <cmath>

#include "tone/note.h"

namespace tinkra {

namespace {

bool in_table(int note) { return note >= 0 && note < NOTE_COUNT; }

// One whole wave takes 32 x period ticks: a flip every 16 x period.
double wave_ticks(int note) {
  return 32.0 * TONE_PERIODS[static_cast<std::size_t>(note)];
}

}  // namespace

std::string note_name(int note) {
  static constexpr const char* kNames[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                             "F#", "G",  "G#", "A",  "A#", "B"};
  if (!in_table(note)) return "rest";
  // Entry 45 gives 45 % 12 = 9, an A, and 45 / 12 + 1 = 4, so "A4".
  return std::string(kNames[note % 12]) + std::to_string(note / 12 + 1);
}

double chip_frequency(int note) {
  return in_table(note) ? MASTER_CLOCK_HZ / wave_ticks(note) : 0;
}

double played_frequency(int note, const TimingBase& timing) {
  if (!in_table(note)) return 0;
  return static_cast<double>(timing.tick_step) * timing.sample_rate / wave_ticks(note);
}

int midi_key(int note) {
  // Rounding absorbs the table's small deviations: 440.4 Hz comes to about 69.02, so key 69.
  return static_cast<int>(std::lround(69.0 + 12.0 * std::log2(chip_frequency(note) / 440.0)));
}

double key_frequency(int key) { return 440.0 * std::exp2((key - 69) / 12.0); }

}  // namespace tinkra
