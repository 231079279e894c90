#pragma once
// One voice of the score as its commands see it: its settings and where its
// next command begins. The commands stop at the first one that takes time.

#include <array>
#include <cstdint>

#include "score/command_error.h"
#include "score/token.h"

namespace tinkra {

inline constexpr int VOICE_COUNT = 6;

// Each voice keeps its settings across lines until a command changes them.
struct VoiceSettings {
  std::uint8_t tempo = 120;         // quarter notes per minute, 1..255
  std::uint8_t volume = 8;          // 0..15
  std::int8_t octave = 4;           // 1..8
  std::uint8_t default_length = 4;  // 1..255, 4 = quarter note
  std::int8_t key_shift = 0;        // semitones added to every note, -100..100
};

struct Voice {
  VoiceSettings settings;
  const char* cursor = "";  // next command in the line text
};

enum class StepKind : std::uint8_t { note, rest, ended };

// What a voice does next: a note (entry 0..95 of the tone period table) or a
// rest of `length` (1 = whole note) with `dots`, or the end of its text.
struct Step {
  StepKind kind = StepKind::ended;
  int note = 0;
  std::uint32_t length = 0;
  std::uint32_t dots = 0;
  Token token;
};

// Carries out the voice's commands from its cursor until one takes time, and
// returns it with the cursor behind it; at the end of the voice's text the
// cursor stays on the terminator. Errors throw CommandError, with the
// cursor behind the command that failed.
Step interpret_voice(Voice& voice, Reporter& reporter);

// Points every voice's cursor at its text in `line`: up to six texts
// separated by commas, each ending at its first terminator. A text that ends
// at ";", a line feed or the end of the line leaves every later voice on that
// same character, with an empty text.
void split_line(const char* line, std::array<Voice, VOICE_COUNT>& voices);

// Whether one of the six voices of `line` holds a note or a rest: a command
// that takes time.
bool line_holds_note(const char* line);

}  // namespace tinkra
