#pragma once
// The main loop: when to read a line, when each channel runs its commands,
// and when samples are made.

namespace tinkra {

struct Conversion;

// Runs until the score is exhausted; score and read errors end the run inside.
void run_playback(Conversion& conv);

// Whether every channel stands at the end of its text with no time left, so
// that the next line may be read.
bool line_finished(const Conversion& conv);

// Runs the commands of every channel whose time is used up, in channel order.
void run_due_channels(Conversion& conv);

}  // namespace tinkra
