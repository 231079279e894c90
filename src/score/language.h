#pragma once
// The score language, described once: every command's characters, kind,
// range, value when written alone, help and reference text, and the handler
// that carries it out. The reader dispatches from this table; the language
// server's colouring, hover and completion, the page's highlighting and the
// editors' grammars are made from it.
//
// Adding a command: a row here, its handler (declared below, defined beside
// the others), its test and its row in docs/score-language.md (the test of
// the reference says what to write). The build makes the rest from the
// table, the editors' grammars among them.

#include <array>
#include <cstdint>
#include <string_view>

#include "score/voice.h"

namespace tinkra {

// What a command does, as the reader and every editor see it.
enum class CommandKind : std::uint8_t {
  note,       // C D E F G A B: a note of the current octave
  rest,       // R
  setting,    // sets a value of the voice (L T V O K)
  relative,   // moves a value of the voice up or down (< > { })
  ignored,    // accepted and reported as ignored (M S)
  separator,  // does nothing (a blank, a tab, | and ")
  voice_end,  // the comma that ends a voice's text
  line_end,   // the semicolon (a comment follows), the line feed, the end
  unknown,    // every other character: ignored, with a warning
};

// A handler carries out one command; it returns true when it has set the
// voice's next step (a note, a rest or the end of its text).
using Handler = bool (*)(Voice& voice, char letter, const Token& token,
                         Reporter& reporter, Step& step);

namespace handlers {

bool note_or_rest(Voice&, char letter, const Token&, Reporter&, Step&);
bool end_of_text(Voice&, char letter, const Token&, Reporter&, Step&);
bool unknown(Voice&, char letter, const Token&, Reporter&, Step&);

bool length(Voice&, char letter, const Token&, Reporter&, Step&);
bool tempo(Voice&, char letter, const Token&, Reporter&, Step&);
bool volume(Voice&, char letter, const Token&, Reporter&, Step&);
bool octave(Voice&, char letter, const Token&, Reporter&, Step&);
bool key_shift(Voice&, char letter, const Token&, Reporter&, Step&);
bool ignored_setting(Voice&, char letter, const Token&, Reporter&, Step&);

bool octave_up(Voice&, char letter, const Token&, Reporter&, Step&);
bool octave_down(Voice&, char letter, const Token&, Reporter&, Step&);
bool volume_up(Voice&, char letter, const Token&, Reporter&, Step&);
bool volume_down(Voice&, char letter, const Token&, Reporter&, Step&);
bool separator(Voice&, char letter, const Token&, Reporter&, Step&);

}  // namespace handlers

// One row of the language. A setting's range is what it accepts and `alone`
// the value it sets without a number; a relative change's range is that of
// the value it moves, and `alone` the step without a number.
struct ScoreCommand {
  std::string_view characters;  // in capitals; a letter is also read in lower case
  CommandKind kind;
  Handler handler;
  std::string_view name;  // "tempo"; empty for a command without one
  bool ranged = false;
  std::int32_t low = 0;
  std::int32_t high = 0;
  std::int32_t alone = 0;
  bool sign = false;  // whether the number may carry a sign
  std::string_view unit;  // what the number counts, for help: "quarter notes per minute"
  std::string_view help;  // one line
  std::string_view reference;  // a paragraph
};

inline constexpr std::array<ScoreCommand, 16> SCORE_COMMANDS = {{
    {"CDEFGAB", CommandKind::note, handlers::note_or_rest, "note", true, 1, 255, 0, false,
     "length (1 whole, 4 quarter)", "a note of the current octave",
     "+ or # after the letter raises it a semitone, - lowers it (any number of them: C## is "
     "D); then the length, 1 whole, 2 half, 4 quarter, ... up to 255 (none: the default "
     "length of L); each dot adds half of the previous addition (C4. is a quarter and an "
     "eighth)."},
    {"R", CommandKind::rest, handlers::note_or_rest, "rest", true, 1, 255, 0, false,
     "length (1 whole, 4 quarter)", "a rest",
     "A length and dots as a note's; no sharps or flats. It is valid in every octave and "
     "under every key shift."},
    {"L", CommandKind::setting, handlers::length, "length", true, 1, 255, 4, false,
     "length (4 = quarter note)", "default length of notes and rests without a number",
     "No sign, no dots. L alone puts it back to 4."},
    {"T", CommandKind::setting, handlers::tempo, "tempo", true, 1, 255, 120, false,
     "quarter notes per minute", "tempo in quarter notes per minute, for this voice only",
     "Each voice has its own tempo: give it in every voice to keep them together. No dots; "
     "a sign is passed over."},
    {"V", CommandKind::setting, handlers::volume, "volume", true, 0, 15, 8, false,
     "loudness step", "volume", "Each voice adds up to 2 x volume to the sample. No dots; a "
     "sign is passed over."},
    {"O", CommandKind::setting, handlers::octave, "octave", true, 1, 8, 4, false, "octave",
     "octave", "The tone table runs from C of octave 1 to B of octave 8. No dots; a sign is "
     "passed over."},
    {"K", CommandKind::setting, handlers::key_shift, "key shift", true, -100, 100, 0, true,
     "semitones", "key shift, semitones added to every note",
     "K-12 plays an octave down, K2 a tone up. No dots."},
    {"<", CommandKind::relative, handlers::octave_down, "octave down", true, 1, 8, 1, true,
     "octaves", "octaves down", "The octave stays 1 to 8. No dots."},
    {">", CommandKind::relative, handlers::octave_up, "octave up", true, 1, 8, 1, true,
     "octaves", "octaves up", "The octave stays 1 to 8. No dots."},
    {"{", CommandKind::relative, handlers::volume_down, "volume down", true, 0, 15, 1, true,
     "volume steps", "volume down", "The volume stays 0 to 15. No dots."},
    {"}", CommandKind::relative, handlers::volume_up, "volume up", true, 0, 15, 1, true,
     "volume steps", "volume up", "The volume stays 0 to 15. No dots."},
    {"MS", CommandKind::ignored, handlers::ignored_setting, "", false, 0, 0, 0, false, "",
     "accepted and ignored, with a warning", "Whatever follows the letter is passed over "
     "unread; dots are refused."},
    {" \t|\"", CommandKind::separator, handlers::separator, "", false, 0, 0, 0, false, "",
     "a separator: does nothing",
     "A number behind it is not the value of the command before it (T 60 is T, tempo 120)."},
    {",", CommandKind::voice_end, handlers::end_of_text, "", false, 0, 0, 0, false, "",
     "ends this voice's text; the next voice of the line starts at the same time",
     "A line has at most six voices."},
    {std::string_view(";\n\0", 3), CommandKind::line_end, handlers::end_of_text, "", false, 0,
     0, 0, false, "", "ends the line's music; the rest of the line is a comment", ""},
    {"", CommandKind::unknown, handlers::unknown, "", false, 0, 0, 0, false, "",
     "not a command: ignored, with a warning", ""},
}};

// Whether a row of `kind` is a command of its own (a note, a rest, a
// setting, a relative or an ignored one), which the reader takes in either
// case, rather than punctuation or no command.
constexpr bool is_command(CommandKind kind) {
  switch (kind) {
    case CommandKind::note:
    case CommandKind::rest:
    case CommandKind::setting:
    case CommandKind::relative:
    case CommandKind::ignored:
      return true;
    default:
      return false;
  }
}

// The row of a command character (in capitals); the last row, unknown, for
// one that is no command.
constexpr const ScoreCommand& score_command(char c) {
  for (const ScoreCommand& command : SCORE_COMMANDS) {
    if (command.characters.find(c) != std::string_view::npos) return command;
  }
  return SCORE_COMMANDS.back();
}

}  // namespace tinkra

namespace tinkra {

// A voice starts with the value each setting takes when written alone.
static_assert(VoiceSettings{}.default_length == score_command('L').alone &&
                  VoiceSettings{}.tempo == score_command('T').alone &&
                  VoiceSettings{}.volume == score_command('V').alone &&
                  VoiceSettings{}.octave == score_command('O').alone &&
                  VoiceSettings{}.key_shift == score_command('K').alone,
              "a voice's first settings are those of its commands alone");

}  // namespace tinkra
