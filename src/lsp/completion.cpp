/*
 * Offers completions from the words of the cursor's line alone, without running a check. The line
 * is cut into words and the one at or before the cursor decides: nothing inside a comment, lengths
 * or values on a command's number, and the commands elsewhere. The chosen list is gathered in an
 * Items, whose single replacement range is shared by its entries and so has to be known before the
 * first is added.
 */
#include "lsp/completion.h"

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "score/language.h"
#include "tone/pitch.h"

namespace tinkra::lsp {

using nlohmann::json;

namespace {

// The protocol's kinds of completion items.
constexpr int kValue = 12;
constexpr int kKeyword = 14;
constexpr int kOperator = 24;
constexpr int kEnumMember = 20;

std::string seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", s);
  return text;
}

std::string hz(double f) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f Hz", f);
  return text;
}

std::string number(std::int32_t n) { return std::to_string(n); }

// Items in the order given: sortText keeps it against the client's own.
class Items {
 public:
  // The range covers the text that an accepted item replaces; it is empty where an item is only
  // inserted.
  explicit Items(const json& range) : range_(range) {}

  void add(const std::string& text, int kind, const std::string& detail,
           const std::string& documentation = {}) {
    char order[16];
    // Padded with zeros because clients compare sortText as text: "0010" comes after "0009", while
    // "10" would come before "9". Four digits keep the order for up to 10000 items.
    std::snprintf(order, sizeof order, "%04zu", items_.size());
    json item = {{"label", text},
                 {"kind", kind},
                 {"detail", detail},
                 {"sortText", order},
                 {"filterText", text},
                 {"textEdit", {{"range", range_}, {"newText", text}}}};
    if (!documentation.empty()) {
      item["documentation"] = {{"kind", "markdown"}, {"value", documentation}};
    }
    items_.push_back(std::move(item));
  }

  // Moves the items out, so call it once, after the last add().
  json list() { return {{"isIncomplete", false}, {"items", std::move(items_)}}; }

 private:
  json range_;
  json items_ = json::array();
};

// How long a note of `length` lasts at `tempo`, with its name.
std::string length_text(std::int32_t length, std::int32_t tempo) {
  static constexpr struct {
    std::int32_t length;
    const char* name;
  } kNames[] = {{1, "whole"},         {2, "half"},          {4, "quarter"},
                {8, "eighth"},        {16, "sixteenth"},    {32, "thirty-second"},
                {3, "a third (half-note triplet)"}, {6, "quarter-note triplet"},
                {12, "eighth-note triplet"}};
  // A length that is not in the table keeps this form, such as "1/5".
  std::string name = "1/" + number(length);
  for (const auto& n : kNames) {
    if (n.length == length) name = n.name;
  }
  // A whole note is four quarter notes, so it lasts 4 * 60 / tempo seconds. Length 4 at tempo 120
  // gives 240 / 480 = 0.5 s. Neither number may be 0.
  return name + ": " + seconds(240.0 / (length * tempo)) + " at T" + number(tempo);
}

void commands(Items& items) {
  for (const ScoreCommand& row : SCORE_COMMANDS) {
    const int kind = row.kind == CommandKind::note   ? kEnumMember
                     : row.kind == CommandKind::rest ? kEnumMember
                     : row.kind == CommandKind::relative ? kOperator
                                                         : kKeyword;
    switch (row.kind) {
      case CommandKind::note:
      case CommandKind::rest:
      case CommandKind::setting:
      case CommandKind::relative:
        // A row can stand for several characters. Each becomes an item of its own, with the row's
        // summary but its own help.
        for (char c : row.characters) {
          items.add(std::string(1, c), kind, command_summary(row), setting_help(c));
        }
        break;
      default:
        break;  // no use in offering what does nothing
    }
  }
}

void lengths(Items& items, const char* what) {
  // The times are worked out at the tempo of a T without a number, not at the one in force at the
  // cursor, which would need the score to be played.
  const std::int32_t tempo = score_command('T').alone;
  // The plain halvings come first and the triplets after them; Items keeps this order in the
  // editor.
  for (std::int32_t length : {1, 2, 4, 8, 16, 32, 3, 6, 12}) {
    items.add(number(length), kValue, std::string(what) + " " + length_text(length, tempo));
  }
}

void values(Items& items, char letter) {
  const ScoreCommand& row = score_command(letter);
  // Marks the value that the letter has when it is written without a number.
  auto alone = [&](std::int32_t n) {
    return n == row.alone ? std::string(" (also ") + letter + " alone)" : std::string();
  };
  switch (letter) {
    case 'T': {
      const struct {
        std::int32_t tempo;
        const char* feel;
      } kTempos[] = {{60, "slow"},   {90, "walking"},  {120, "moderate"},
                     {150, "lively"}, {180, "fast"},   {240, "very fast"},
                     {row.high, "the fastest"}};
      // T counts quarter notes a minute, so one lasts 60 / tempo seconds: at 90 that is 0.667 s,
      // and a whole note takes 2.667 s.
      for (const auto& t : kTempos) {
        items.add(number(t.tempo), kValue,
                  std::string(t.feel) + ": " + number(t.tempo) +
                      " quarter notes a minute, a quarter note lasts " +
                      seconds(60.0 / t.tempo) + alone(t.tempo),
                  "**T" + number(t.tempo) + "**: a quarter note lasts " + seconds(60.0 / t.tempo) +
                      ", a whole note " + seconds(240.0 / t.tempo) + ", for this voice only." +
                      "\n\nT takes " + number(row.low) + " to " + number(row.high) + ".");
      }
      break;
    }
    case 'L':
      for (std::int32_t length : {1, 2, 4, 8, 16, 32, 3, 6, 12}) {
        items.add(number(length), kValue,
                  "notes without a number: " + length_text(length, score_command('T').alone) +
                      alone(length));
      }
      break;
    case 'O':
      for (std::int32_t octave = row.low; octave <= row.high; ++octave) {
        // Table entries count semitones from the first octave's start, twelve to an octave: octave
        // 4 runs from entry 36 to entry 47.
        const int c = 12 * (octave - 1);
        items.add(number(octave), kValue,
                  note_name(c) + " " + hz(chip_frequency(c)) + " to " + note_name(c + 11) + " " +
                      hz(chip_frequency(c + 11)) + alone(octave));
      }
      break;
    case 'V':
      // Runs downwards, so the loudest value heads the list.
      for (std::int32_t volume = row.high; volume >= row.low; --volume) {
        items.add(number(volume), kValue,
                  "each sample gains up to " + number(2 * volume) +
                      (volume == 0 ? " (silent)" : "") + alone(volume));
      }
      break;
    case 'K':
      // Shifts are in semitones. Only a choice with common musical names is offered, not each
      // shift that K may take.
      for (const auto& [shift, meaning] :
           {std::pair{-12, "an octave down"}, {-7, "a fifth down"}, {-5, "a fourth down"},
            {-2, "a tone down"}, {0, "as written"}, {2, "a tone up"}, {5, "a fourth up"},
            {7, "a fifth up"}, {12, "an octave up"}}) {
        items.add(number(shift), kValue, std::string(meaning) + alone(shift));
      }
      break;
    default:
      break;
  }
}

// The word of the line that ends at the cursor, else the one under it.
const Word* word_before(const std::vector<Word>& words, std::size_t column) {
  // Between two words that touch, the one just typed wins: with words at 0 to 3 and 3 to 5, column
  // 3 gives the first. A word that starts at the cursor never matches, so commands can be offered
  // in front of it.
  for (const Word& w : words) {
    if (w.start < column && column == w.end) return &w;
  }
  for (const Word& w : words) {
    if (w.start < column && column < w.end) return &w;
  }
  return nullptr;
}

}  // namespace

json completion_options() {
  return {{"triggerCharacters", json::array()}, {"resolveProvider", false}};
}

json completion(Document& doc, const Position& at, Encoding encoding) {
  const TextLines lines(doc.text);
  const auto line = static_cast<std::size_t>(std::max<std::int64_t>(at.line, 0));
  const std::size_t column = lines.byte_column_of(line, at.character, encoding);
  // The words of the line as the reader cuts them, up to the score's end;
  // no check of the score is needed.
  std::vector<Word> words;
  const std::size_t end = score_end(doc.text);
  // The second test also keeps the subtraction below from wrapping round on a line that starts
  // after the score's end.
  if (line < lines.line_count() && lines.offset(line, 0) <= end) {
    line_words(lines.line(line).substr(0, end - lines.offset(line, 0)), line, words);
  }
  const Word* w = word_before(words, column);
  auto range_from = [&](std::size_t start) { return range_json(lines, line, start, column, encoding); };
  // An empty list, so that prose in a comment brings up no commands.
  if (w != nullptr && w->kind == WordKind::comment) {
    return {{"isIncomplete", false}, {"items", json::array()}};
  }
  // Within a command's number (or right behind its letter): its values.
  if (w != nullptr && column >= w->digits && column <= w->dots && column > w->start) {
    // In "C4." the digit spans columns 1 to 2. A cursor at either gets lengths, while one behind
    // the dot, at 3, gets commands.
    if (w->kind == WordKind::note || w->kind == WordKind::rest) {
      // The range starts at the first digit, so digits typed before the cursor are replaced and
      // not doubled.
      Items items(range_from(w->digits));
      lengths(items, w->kind == WordKind::rest ? "a rest," : "a note,");
      return items.list();
    }
    if (w->kind == WordKind::setting) {
      Items items(range_from(w->digits));
      values(items, w->letter);
      return items.list();
    }
  }
  // The range is empty here: the command is inserted and nothing is replaced. Words of other kinds
  // end up here too, as does a line without words.
  Items items(range_from(column));
  commands(items);
  return items.list();
}

}  // namespace tinkra::lsp
