// The quick fixes where the fix is certain: a number joined to its command,
// a sign that is ignored anyway removed, a short rest between two notes of
// the same pitch.
#include <algorithm>
#include <iterator>

#include <nlohmann/json.hpp>

#include "lsp/features.h"

namespace tinkra::lsp {

using nlohmann::json;

namespace {

// The default length of each voice in force at each note, as the text sets it.
struct LengthTracker {
  // Indexed by voice. Each voice starts at 4, and a value holds across lines until that voice sets
  // another.
  std::uint32_t lengths[6] = {4, 4, 4, 4, 4, 4};
  // Takes only an L setting that has a number and no sign between letter and number; other words
  // leave the length as it was. The loop stops once n reaches 1000, so a long run of digits cannot
  // overflow.
  void see(const Word& w, std::string_view line) {
    if (w.kind != WordKind::setting || w.letter != 'L' || w.digits == w.dots ||
        w.accidentals != w.digits) {
      return;
    }
    std::uint32_t n = 0;
    for (std::size_t i = w.digits; i < w.dots && n < 1000; ++i) {
      n = n * 10 + static_cast<std::uint32_t>(line[i] - '0');
    }
    lengths[w.voice] = n;
  }
};

// The word's own number, or `fallback` when it has none. Dots are not counted in: a word with 8
// and a dot gives 8, so callers check for dots themselves.
std::uint32_t length_of(const Word& w, std::string_view line, std::uint32_t fallback) {
  if (w.digits == w.dots) return fallback;
  std::uint32_t n = 0;
  for (std::size_t i = w.digits; i < w.dots && n < 1000; ++i) {
    n = n * 10 + static_cast<std::uint32_t>(line[i] - '0');
  }
  return n;
}

// An empty `new_text` makes the edit a deletion of `range`. With a null `diagnostic` the action
// carries no "diagnostics" key at all.
json quick_fix(const Document& doc, const std::string& title, const json& range,
               const std::string& new_text, const json* diagnostic) {
  json edit = {{"range", range}, {"newText", new_text}};
  json action = {{"title", title},
                 {"kind", "quickfix"},
                 {"isPreferred", true},
                 {"edit", {{"changes", {{doc.uri, json::array({edit})}}}}}};
  if (diagnostic != nullptr) action["diagnostics"] = json::array({*diagnostic});
  return action;
}

}  // namespace

json code_actions(Document& doc, std::int64_t first_line, std::int64_t last_line,
                  Encoding encoding) {
  doc.learn();
  const TextLines lines(doc.text);
  json out = json::array();
  // Both ends are included. The comparison is signed, so a negative bound from the editor does not
  // wrap.
  auto in_range = [&](std::size_t line) {
    return static_cast<std::int64_t>(line) >= first_line &&
           static_cast<std::int64_t>(line) <= last_line;
  };
  for (const ScoreMessage& m : doc.analysis.messages) {
    // Message lines count from 1; a lower one would wrap to a huge index when 1 is taken off.
    if (m.line < 1 || !in_range(static_cast<std::size_t>(m.line - 1))) continue;
    const std::size_t line = static_cast<std::size_t>(m.line - 1);
    const std::size_t col = static_cast<std::size_t>(m.column - 1);
    const std::string_view text = lines.line(line);
    const json diagnostic =
        diagnostic_json(lines, m, col + std::max<std::size_t>(m.command.size(), 1), m.text, encoding);
    const std::vector<Word> words = doc.words(lines, line);
    if (m.id == MessageId::sign_dropped) {
      const Word* w = word_at(words, line, col);
      if (w == nullptr || w->start != col || w->accidentals == w->digits) continue;
      // Used for the title only: the letter and what follows the sign. The edit itself just
      // deletes the bytes from `accidentals` to `digits`.
      const std::string fixed = std::string(1, text[w->start]) +
                                std::string(text.substr(w->digits, w->end - w->digits));
      out.push_back(quick_fix(doc, "Remove the ignored sign: " + fixed,
                              range_json(lines, line, w->accidentals, w->digits, encoding),
                              "", &diagnostic));
    } else if (m.id == MessageId::separated_number) {
      // The blanks between a command without a number and the number.
      const auto here = std::find_if(words.begin(), words.end(), [&](const Word& w) {
        return w.start == col && w.kind == WordKind::separator;
      });
      if (here == words.end() || here->accidentals != here->digits) continue;
      auto before = here;
      // Steps back over separators that hold no number, so that `before` ends at the first of the
      // run and the word ahead of it is the command.
      while (before != words.begin() &&
             std::prev(before)->kind == WordKind::separator &&
             std::prev(before)->digits == std::prev(before)->end) {
        --before;
      }
      if (before == words.begin()) continue;
      const Word& command = *std::prev(before);
      // The command must stand on the same line and in the same voice, and be bare: with a sign,
      // number or dot of its own, joining would change more than its number.
      if (command.line != line || command.voice != here->voice ||
          (command.kind != WordKind::setting && command.kind != WordKind::note &&
           command.kind != WordKind::rest) ||
          command.digits != command.end || command.accidentals != command.digits) {
        continue;
      }
      const std::string fixed(std::string(text.substr(command.start, command.end - command.start)) +
                              std::string(text.substr(here->digits, here->end - here->digits)));
      // Deletes from the command's end up to the number's first digit: in "L 8" that is byte 1,
      // which leaves "L8".
      out.push_back(quick_fix(doc, "Join the number to its command: " + fixed,
                              range_json(lines, line, command.end, here->digits, encoding),
                              "", &diagnostic));
    }
  }
  // A note that runs into one of the same pitch: shortened by a quarter,
  // with a rest of that quarter behind it, the line keeps its time.
  LengthTracker tracker;
  const PlayedNote* last[6] = {};
  // Copies, since the words of a line are gone once the loop moves to the next line.
  Word last_word[6] = {};
  std::uint32_t last_length[6] = {};
  // Walks the whole text, not just the lines asked for: the length in force and the previous note
  // may come from earlier lines.
  for (std::size_t line = 0; line < lines.line_count(); ++line) {
    const std::string_view text = lines.line(line);
    for (const Word& w : doc.words(lines, line)) {
      tracker.see(w, text);
      if (w.kind != WordKind::note && w.kind != WordKind::rest) continue;
      const PlayedNote* e = doc.note_at(w);
      if (e == nullptr) continue;
      const int v = w.voice;
      const PlayedNote* prev = last[v];
      if (prev != nullptr && e->note >= 0 && prev->note == e->note && prev->volume > 0 &&
          e->volume > 0 && e->follows) {
        const Word& pw = last_word[v];
        const std::uint32_t n = last_length[v];
        // The edit rewrites the earlier note, so its line is the one that must be in range. Dotted
        // notes are left out, and n may be at most 63, as the rest's number n * 4 must not pass
        // 255.
        if (in_range(pw.line) && pw.dots == pw.end && n >= 1 && n * 4 <= 255) {
          const std::string_view ptext = lines.line(pw.line);
          const std::string head(ptext.substr(pw.start, pw.digits - pw.start));
          // With n = 4 the note becomes a dotted 8 and a rest of 16: 3/16 + 1/16 = 1/4, the old
          // length. `head` keeps the letter and any sign.
          const std::string fixed =
              head + std::to_string(n * 2) + ". R" + std::to_string(n * 4);
          // The check's warning stands at the second note.
          json warning;
          for (const ScoreMessage& m : doc.analysis.messages) {
            if (m.id == MessageId::joined_note && m.line == e->line && m.column == e->column) {
              warning = diagnostic_json(lines, m, w.end, m.text, encoding);
            }
          }
          out.push_back(quick_fix(doc, "Separate the notes of the same pitch: " + fixed,
                                  range_json(lines, pw.line, pw.start, pw.end, encoding),
                                  fixed, warning.is_null() ? nullptr : &warning));
        }
      }
      // Rests are stored too, so a played rest between two equal notes keeps them from being
      // paired.
      last[v] = e;
      last_word[v] = w;
      // Worked out now, with the default in force at this note; a later L must not alter it.
      last_length[v] = length_of(w, text, tracker.lengths[v]);
    }
  }
  return out;
}

}  // namespace tinkra::lsp
