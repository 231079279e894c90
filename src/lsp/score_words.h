#pragma once
// The commands of a score's text as the reader cuts them, with their places:
// for colouring, hover and fixes. Lines are split into voices at commas and
// end at a semicolon (the rest is a comment), as the converter reads them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "score/language.h"

namespace tinkra::lsp {

enum class WordKind : std::uint8_t {
  note,       // C D E F G A B
  rest,       // R
  setting,    // L T V O K M S < > { }
  separator,  // a blank, a tab, | or ", with what follows it
  unknown,    // a character that is no command
  voice_end,  // the comma between two voices
  comment,    // from a semicolon to the line's end, or what a line ignores
};

struct Word {
  WordKind kind;
  char letter;              // the command's character, in capitals
  std::size_t line;         // from 0
  std::size_t start;        // byte columns in the line, from 0
  std::size_t accidentals;  // where the signs, digits and dots begin
  std::size_t digits;
  std::size_t dots;
  std::size_t end;
  int voice;  // 0..5
};

// Every word of the text, line by line and left to right.
std::vector<Word> score_words(std::string_view text);
// The words of line `number` (from 0), whose text is `line` (without its
// line feed, and cut where the score ends), added to `out`.
void line_words(std::string_view line, std::size_t number, std::vector<Word>& out);
// The size of the part of a text that is read: up to its first 0x1A.
std::size_t score_end(std::string_view text);

// The word of `words` at a byte column of a line, or null.
const Word* word_at(const std::vector<Word>& words, std::size_t line,
                    std::size_t byte_column);

// What a command (a setting, a separator, a terminator...) does, and what it
// accepts, in Markdown, from the language's table.
std::string setting_help(char letter);
// One line for a command's row: its help, its range and its value alone.
std::string command_summary(const ScoreCommand& row);
// What a character that is no command does, and which the commands are.
std::string unknown_help();

}  // namespace tinkra::lsp
