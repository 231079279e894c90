#pragma once
// The main loop: when to read a line, when each voice runs its commands, and
// when samples are made. The steps are public so that tests can drive one at
// a time.

#include <cstdint>

#include "common/messages.h"
#include "score/token.h"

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

// Runs until the score is exhausted; score and read errors stop it.
void run_playback(Conversion& conv);

}  // namespace tinkra
