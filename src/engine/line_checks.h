#pragma once
// What the sequencer says once a line or the whole score is done: the
// line's messages, held and given sorted by column, and the warnings that
// only a whole line or score shows (voices of a line that end apart, a
// voice never heard); and, as each note starts, whether it joins the note
// before it. None of it changes a sample.

#include <cstdint>

#include "common/messages.h"
#include "score/token.h"

namespace tinkra {

struct Conversion;

// Keeps a message of the current line, with copies of what it shows.
void hold_message(Conversion& conv, const Message& message);
// Hands the held messages on, sorted by line and column (reports of one
// place in the order made), and forgets them.
void give_held_messages(Conversion& conv);

// Voice `voice` started note `note` (-1: a rest) at `volume`, from tick
// `start` to tick `end` of the score.
void note_started(Conversion& conv, int voice, int note, std::uint8_t volume,
                  std::int64_t start, std::int64_t end, const Token& token);
// Voice `voice` reached the end of its text; its last note ended
// `remaining` ticks from the current sample (0 or less).
void voice_ended(Conversion& conv, int voice, std::int32_t remaining);

// Every voice of the line is done, before the next line is read.
void finish_line(Conversion& conv);
// The score has ended.
void finish_score(Conversion& conv);

}  // namespace tinkra
