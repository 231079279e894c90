#pragma once
// A note's name and its frequencies, for everything that shows or exports a
// note: the language server, the page, the note events, MIDI and the C
// library. A note here is an entry of the tone period table, 0 to 95.
//
// Three frequencies belong to a note:
// - the chip's pitch: the master clock over 32 x its tone period, the tone
//   the sound generator makes (entry 45, A of octave 4, is about 440.4 Hz);
// - the played pitch: the square wave as the output carries it, tick_step x
//   rate over 32 x the period; a rate that does not divide the master clock
//   plays it a little lower (or, with tempo adjust, higher): 0.2% lower at
//   22050 Hz;
// - the equal-tempered pitch of the nearest MIDI key, 440 x 2^((key-69)/12):
//   what a MIDI player sounds for it.

#include <string>

#include "tone/channel.h"

namespace tinkra {

inline constexpr int NOTE_COUNT = 96;

// "C4", "C#4" ... "B8": the letter, a sharp, and the octave of the O command;
// "rest" for a number outside the table.
std::string note_name(int note);
// The chip's pitch in Hz, from the master clock; 0 outside the table.
double chip_frequency(int note);
// The pitch in Hz as played at the timing base's rate; 0 outside the table.
double played_frequency(int note, const TimingBase& timing);
// The equal-tempered key (A of octave 4 at 440 Hz is 69) nearest to the
// chip's pitch: 69 + 12 log2(f / 440), rounded. Entry 45 is key 69, and
// every entry's key is its number + 24.
int midi_key(int note);
// The equal-tempered pitch of a MIDI key in Hz.
double key_frequency(int key);

}  // namespace tinkra
