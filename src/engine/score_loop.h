#pragma once
// Loops of a score: finding the loop's first line, going back to it at the
// end of each pass, where a fade ends the output, and the warning of a loop
// whose end leaves a voice otherwise than its start found it. The sequencer
// calls these; without a loop they do nothing.

namespace tinkra {

struct Conversion;

// Before the first line: finds the loop's line (LOOP_FROM_FIRST_PLAYING_LINE:
// the first line that holds a note or rest, which then becomes the loop's
// line), checks that it holds a note or rest, and starts the reading again
// from the score's first byte. A line past the score's end, a line that
// plays nothing, a score without a line that plays, or a score that cannot
// be read again stops the run with bad_loop.
void find_loop(Conversion& conv);

// After a line is read: in the first pass, the loop's line marks the loop's
// first sample and every voice's settings there.
void mark_loop_start(Conversion& conv);

// Before voice `voice` runs its commands in the loop's first pass: finds
// which of its settings the turn uses as the voice came in with them, by
// running the same commands from other values, and which it sets first.
void watch_turn(Conversion& conv, int voice);

// At the end of the score's text: whether the reading goes on with another
// pass, the reader then standing at the loop's line. After the loop's first
// pass its voices are compared with its start, for the settings that the
// pass used before setting them; after the last pass a fade,
// if any, takes over and the loop plays on under it.
bool next_pass(Conversion& conv);

}  // namespace tinkra
