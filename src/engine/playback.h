#pragma once
// The sequencer: the main loop that decides when to read a line, when each
// voice runs its commands, and how long each stretch of samples between two
// commands is. It knows no sample format and no renderer. The steps are
// public so that tests can drive one at a time.

#include <cstdint>

#include "common/messages.h"
#include "score/token.h"
#include "tone/stretch.h"

namespace tinkra {

struct Conversion;

// Thrown once the run's stopping message has been reported.
struct Stopped {};

// Counts the message and hands it on to the conversion's message sink.
void report(Conversion& conv, const Message& message);
// A message about a command of `voice` in the current line, with its place.
void report_command(Conversion& conv, int voice, MessageId id,
                    const Token& token);
// Reports a failure and stops the run.
[[noreturn]] void stop(Conversion& conv, MessageId id);

// Reads the next score line and starts every voice on it from the end of the
// previous line. False at the end of the score, with the voices untouched.
[[nodiscard]] bool read_line(Conversion& conv);

// Whether every voice stands at the end of its text with no time left, so
// that the next line may be read.
bool line_finished(const Conversion& conv);

// Runs voice `voice`'s commands until it starts a note or rest, or ends.
void run_voice(Conversion& conv, int voice);

// Runs the commands of every voice whose time is used up, in voice order.
void run_due_voices(Conversion& conv);

// The sequencer's one step: runs the main loop until the next stretch of
// samples is due and hands it over, with the voices' state at its start and
// every change of note since the last one; false at the end of the score.
// Score and read errors, and a stretch past conv.sample_limit, stop it.
bool next_stretch(Conversion& conv, Stretch& stretch);

}  // namespace tinkra
