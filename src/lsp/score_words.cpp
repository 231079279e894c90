/*
 * Cuts a score's text into words with their byte columns, and writes the help texts for its
 * commands. score_words() drops what lies behind the score's end and gives each line to
 * line_words(), which lets parse_token() find the commands and maps its pointers back to columns
 * of the original line. word_at() then searches that list. The help texts and the kinds of words
 * both come from the language's table, so a change to a row shows in all of them.
 */
#include "lsp/score_words.h"

#include <algorithm>

#include "score/token.h"
#include "score/language.h"

namespace tinkra::lsp {

namespace {

WordKind kind_of(char c) {
  switch (score_command(c).kind) {
    case CommandKind::note:
      return WordKind::note;
    case CommandKind::rest:
      return WordKind::rest;
    case CommandKind::setting:
    case CommandKind::relative:
    case CommandKind::ignored:
      return WordKind::setting;
    case CommandKind::separator:
      return WordKind::separator;
    default:
      return WordKind::unknown;
  }
}

std::string number(std::int32_t n) { return std::to_string(n); }

}  // namespace

// Carriage returns are left out, as the reader drops them; a NUL ends the
// line's text.
void line_words(std::string_view line, std::size_t number, std::vector<Word>& out) {
  // The parser needs text that ends in a NUL and has no carriage returns, so it gets a copy. For
  // "C\r4" the copy is "C4" and the columns are 0, 2 and, for the end, 3.
  std::string text;
  std::vector<std::size_t> column;  // of each character of `text`
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\r') continue;
    if (line[i] == '\0') break;
    text += line[i];
    column.push_back(i);
  }
  // One entry more than there are characters, so that a pointer to the closing NUL, where the last
  // token ends, has a column too.
  column.push_back(line.size());
  auto col = [&](const char* p) { return column[static_cast<std::size_t>(p - text.c_str())]; };
  const char* p = text.c_str();
  int voice = 0;
  while (*p != '\0') {
    // The sixth comma raises the voice to 6. The comment is then filed under voice 5, as a word's
    // voice stays within 0 to 5.
    if (*p == ';' || voice >= 6) {
      // A comment, or what follows a sixth voice's comma.
      out.push_back({WordKind::comment, *p, number, col(p), col(p) + 1, col(p) + 1,
                     col(p) + 1, line.size(), voice > 5 ? 5 : voice});
      return;
    }
    // The comma still belongs to the voice that it ends.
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
    // Leave before remove_prefix(): npos + 1 wraps to 0, and the last line would be read again
    // without end.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return words;
}

const Word* word_at(const std::vector<Word>& words, std::size_t line,
                    std::size_t byte_column) {
  // The word that covers the column goes first. With "C4D4" cut into C4 and D4, column 2 is D4,
  // though C4 ends there, and column 4 finds D4 in the second pass. The pointer lasts only as long
  // as `words` is unchanged.
  for (const Word& w : words) {
    if (w.line == line && byte_column >= w.start && byte_column < w.end) return &w;
  }
  // Just behind a word's last character, as a cursor stands after typing it.
  for (const Word& w : words) {
    if (w.line == line && byte_column == w.end && w.kind != WordKind::comment) return &w;
  }
  return nullptr;
}

std::string command_summary(const ScoreCommand& row) {
  std::string out(row.help);
  if (row.kind == CommandKind::setting) {
    out += " (" + number(row.low) + " to " + number(row.high) + "; alone " + number(row.alone) +
           ")";
  } else if (row.kind == CommandKind::relative) {
    // The range is that of the setting being moved, named by the row's name up to its first blank,
    // or by all of it if it has none.
    out += " by n (alone 1; " + std::string(row.name.substr(0, row.name.find(' '))) + " " +
           number(row.low) + " to " + number(row.high) + ")";
  } else if (row.kind == CommandKind::note || row.kind == CommandKind::rest) {
    out += " (length " + number(row.low) + " to " + number(row.high) + ")";
  }
  return out;
}

std::string setting_help(char letter) {
  const ScoreCommand& row = score_command(letter);
  std::string shown(1, letter);
  if (row.kind == CommandKind::separator) return std::string(row.help) + ". " + std::string(row.reference);
  std::string out = "**" + shown + "**";
  switch (row.kind) {
    case CommandKind::setting:
      out += " *n*: " + std::string(row.help) + "\n\nAccepts " + number(row.low) + " to " +
             number(row.high) + "; alone: " + number(row.alone) + ". " + std::string(row.reference);
      break;
    case CommandKind::relative:
      out += " *n*: " + std::string(row.help) + " by *n*\n\nAlone: 1. " +
             std::string(row.reference);
      break;
    case CommandKind::unknown:
      // The heading begun in `out` is dropped here.
      return unknown_help();
    default:
      out += ": " + std::string(row.help);
      if (!row.reference.empty()) out += "\n\n" + std::string(row.reference);
      break;
  }
  return out;
}

std::string unknown_help() {
  // The table's last row must be the one for unknown characters, as its help opens the sentence.
  std::string out = std::string(SCORE_COMMANDS.back().help) + ". The commands are";
  for (const ScoreCommand& row : SCORE_COMMANDS) {
    if (row.kind == CommandKind::separator || row.kind == CommandKind::voice_end ||
        row.kind == CommandKind::line_end || row.kind == CommandKind::unknown) {
      continue;
    }
    for (char c : row.characters) out += std::string(" ") + c;
  }
  return out;
}

}  // namespace tinkra::lsp
