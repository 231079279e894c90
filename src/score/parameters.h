#pragma once
// The commands that change a channel's settings instead of making a sound.

namespace tinkra {

struct Conversion;
struct Token;

// L: default note length, 1..255 (alone: 4).
void set_length(Conversion& conv, int channel, char command, const Token& token);

// T tempo 1..255 (alone: 120), V volume 0..15 (8), O octave 1..8 (4), K key
// shift -100..100 (0); M and S are accepted and reported as ignored.
void set_parameter(Conversion& conv, int channel, char command,
                   const Token& token);

// > < move the octave and } { the volume by the number (1 when absent);
// space, |, " and tab read their number and do nothing.
void adjust_parameter(Conversion& conv, int channel, char command,
                      const Token& token);

}  // namespace tinkra
