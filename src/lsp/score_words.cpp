#include "lsp/score_words.h"

#include <algorithm>

#include "score/token.h"
#include "tone/channel.h"
#include "tone/note.h"

namespace tinkra::lsp {

namespace {

WordKind kind_of(char c) {
  switch (c) {
    case 'C': case 'D': case 'E': case 'F': case 'G': case 'A': case 'B':
      return WordKind::note;
    case 'R':
      return WordKind::rest;
    case 'L': case 'T': case 'V': case 'O': case 'K': case 'M': case 'S':
    case '<': case '>': case '{': case '}':
      return WordKind::setting;
    case ' ': case '\t': case '|': case '"':
      return WordKind::separator;
    default:
      return WordKind::unknown;
  }
}

}  // namespace

// Carriage returns are left out, as the reader drops them; a NUL ends the
// line's text.
void line_words(std::string_view line, std::size_t number, std::vector<Word>& out) {
  std::string text;
  std::vector<std::size_t> column;  // of each character of `text`
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\r') continue;
    if (line[i] == '\0') break;
    text += line[i];
    column.push_back(i);
  }
  column.push_back(line.size());
  auto col = [&](const char* p) { return column[static_cast<std::size_t>(p - text.c_str())]; };
  const char* p = text.c_str();
  int voice = 0;
  while (*p != '\0') {
    if (*p == ';' || voice >= 6) {
      // A comment, or what follows a sixth voice's comma.
      out.push_back({WordKind::comment, *p, number, col(p), col(p) + 1, col(p) + 1,
                     col(p) + 1, line.size(), voice > 5 ? 5 : voice});
      return;
    }
    if (*p == ',') {
      out.push_back({WordKind::voice_end, ',', number, col(p), col(p) + 1, col(p) + 1,
                     col(p) + 1, col(p) + 1, voice});
      ++voice;
      ++p;
      continue;
    }
    Token token;
    const char letter = parse_token(p, token);
    const std::size_t end = col(token.end);
    out.push_back({kind_of(letter), letter, number, col(token.start), col(token.accidentals),
                   col(token.digits), col(token.dots), end, voice});
    p = token.end;
  }
}

std::size_t score_end(std::string_view text) {
  return std::min(text.find('\x1a'), text.size());
}

std::vector<Word> score_words(std::string_view text) {
  std::vector<Word> words;
  text = text.substr(0, score_end(text));
  for (std::size_t number = 0;; ++number) {
    const std::size_t end = text.find('\n');
    line_words(text.substr(0, end), number, words);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return words;
}

const Word* word_at(const std::vector<Word>& words, std::size_t line,
                    std::size_t byte_column) {
  for (const Word& w : words) {
    if (w.line == line && byte_column >= w.start && byte_column < w.end) return &w;
  }
  // Just behind a word's last character, as a cursor stands after typing it.
  for (const Word& w : words) {
    if (w.line == line && byte_column == w.end && w.kind != WordKind::comment) return &w;
  }
  return nullptr;
}

std::string setting_help(char letter) {
  switch (letter) {
    case 'L':
      return "**L** *n*: default length of notes and rests without a number "
             "(4 = quarter note)\n\nAccepts 1 to 255; alone: 4. No sign, no dots.";
    case 'T':
      return "**T** *n*: tempo in quarter notes per minute, for this voice only "
             "(give it in every voice to keep them together)\n\nAccepts 1 to 255; "
             "alone: 120. No dots.";
    case 'V':
      return "**V** *n*: volume\n\nAccepts 0 to 15; alone: 8. No dots.";
    case 'O':
      return "**O** *n*: octave\n\nAccepts 1 to 8; alone: 4. No dots.";
    case 'K':
      return "**K** *n*: key shift, *n* semitones added to every note\n\n"
             "Accepts -100 to 100; alone: 0. No dots.";
    case 'M':
    case 'S':
      return std::string("**") + letter + "**: accepted and ignored, with a warning";
    case '>':
      return "**>** *n*: *n* octaves up\n\nAlone: 1; the octave stays 1 to 8. No dots.";
    case '<':
      return "**<** *n*: *n* octaves down\n\nAlone: 1; the octave stays 1 to 8. No dots.";
    case '}':
      return "**}** *n*: volume up by *n*\n\nAlone: 1; the volume stays 0 to 15. No dots.";
    case '{':
      return "**{** *n*: volume down by *n*\n\nAlone: 1; the volume stays 0 to 15. No dots.";
    case ',':
      return "**,**: ends this voice's text; the next voice of the line starts "
             "at the same time\n\nA line has at most six voices.";
    case ';':
      return "**;**: ends the line's music; the rest of the line is a comment";
    default:
      return "a separator: does nothing. A number behind it is not the value of "
             "the command before it (`T 60` is `T`, tempo 120)";
  }
}

std::string pitch_name(int note) {
  static constexpr const char* kNames[12] = {"C", "C#", "D", "D#", "E", "F",
                                             "F#", "G", "G#", "A", "A#", "B"};
  if (note < 0 || note >= static_cast<int>(TONE_PERIODS.size())) return "rest";
  return std::string(kNames[note % 12]) + std::to_string(note / 12 + 1);
}

double pitch_hz(int note) {
  if (note < 0 || note >= static_cast<int>(TONE_PERIODS.size())) return 0;
  // A flip every 16 x period ticks: a whole wave takes 32 x period.
  return MASTER_CLOCK_HZ / (32.0 * TONE_PERIODS[static_cast<std::size_t>(note)]);
}

}  // namespace tinkra::lsp
