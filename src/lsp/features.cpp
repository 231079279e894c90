/*
 * Answers the editor's requests about a document: diagnostics, hover texts, token colours, an
 * outline by line and the sample to play from. Those that need the check call learn() first, which
 * runs it only when no result is known for the text. Words cut from a line are joined to played
 * notes by line and column, which rests on the notes being sorted by place. Columns are bytes
 * inside and become the editor's characters on the way out. Token and outline lists can be very
 * long, so they are written straight into the reply's text and not built as one JSON value.
 */
#include "lsp/features.h"

#include <algorithm>
#include <cstdio>
#include <charconv>

#include <nlohmann/json.hpp>

#include "tone/pitch.h"

namespace tinkra::lsp {

using nlohmann::json;

namespace {

// These values are positions in the tokenTypes list of semantic_legend(), so both must change
// together.
enum TokenType { kNote, kCommand, kNumber, kComment, kVoiceEnd };

json position_json(const Position& p) {
  return {{"line", p.line}, {"character", p.character}};
}

std::string format_seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", seconds);
  return text;
}

std::string note_hover(const Document& doc, const Word& w) {
  const std::string_view line = TextLines(doc.text).line(w.line);
  const std::string written(line.substr(w.start, w.end - w.start));
  std::string out;
  // Null when the check played nothing at this place; the text then says so and gives no pitch or
  // times.
  const PlayedNote* e = doc.note_at(w);
  const std::uint32_t rate = doc.analysis.rate;
  if (e == nullptr) {
    out = "**" + written + "**: " + (w.kind == WordKind::rest ? "a rest" : "a note") +
          " (voice " + std::to_string(w.voice + 1) +
          ")\n\nNot played: the check found an error on it or before it";
    return out;
  }
  if (e->note < 0) {
    out = "**" + written + "**: a rest (voice " + std::to_string(w.voice + 1) + ")";
  } else {
    // Two pitches are shown beside the equal-tempered key: the one the chip makes, and the one
    // really played, which depends on the sample rate and the tempo adjustment.
    const int key = midi_key(e->note);
    char hz[96];
    std::snprintf(hz, sizeof hz, "%.1f Hz", played_frequency(e->note, make_timing_base(rate, doc.options.tempo_adjust)));
    char key_text[96];
    std::snprintf(key_text, sizeof key_text,
                  "the chip's pitch %.1f Hz; nearest MIDI key %d, %.1f Hz equal-tempered",
                  chip_frequency(e->note), key, key_frequency(key));
    out = "**" + written + "**: note " + note_name(e->note) + ", " + hz + " (voice " +
          std::to_string(w.voice + 1) + ", volume " + std::to_string(e->volume) + ")\n\n" +
          "played at " + std::to_string(rate) + " Hz; " + key_text;
  }
  std::string length = w.digits != w.dots
                           ? "length " + std::string(line.substr(w.digits, w.dots - w.digits))
                           : std::string("the default length");
  // The word's end part holds the dots. For "C4.." at column 0, digits is 1, dots is 2 and end is
  // 4, which gives two dots.
  const std::size_t dots = w.end - w.dots;
  if (dots > 0) length += " with " + std::to_string(dots) + (dots == 1 ? " dot" : " dots");
  out += "\n\n" + length + ": " +
         format_seconds(static_cast<double>(e->samples) / rate);
  out += "\n\nfrom " + clock_text(e->start_sample, rate) + " to " +
         clock_text(e->end_sample(), rate);
  return out;
}

}  // namespace

// Takes byte offsets from 0, with `end` just past the last byte. Both are converted, as a
// character of several bytes moves the editor's column by less than its bytes.
json range_json(const TextLines& lines, std::size_t line, std::size_t start,
                std::size_t end, Encoding encoding) {
  const auto l = static_cast<std::int64_t>(line);
  return {{"start", position_json({l, lines.character_of(line, start, encoding)})},
          {"end", position_json({l, lines.character_of(line, end, encoding)})}};
}

// The caller gives `end` and `text`, since diagnostics() may widen the one and reword the other.
json diagnostic_json(const TextLines& lines, const ScoreMessage& m, std::size_t end,
                     const std::string& text, Encoding encoding) {
  // Messages count lines and columns from 1, the editor from 0. A message without a place, at 0,
  // goes to the start and does not wrap round.
  const std::size_t line = m.line > 0 ? static_cast<std::size_t>(m.line - 1) : 0;
  const std::size_t start = m.column > 0 ? static_cast<std::size_t>(m.column - 1) : 0;
  return {{"range", range_json(lines, line, start, end, encoding)},
          {"severity", m.kind == MessageKind::error ? 1 : 2},
          {"source", "tinkra"},
          {"message", text}};
}

void Document::change(std::string new_text) {
  text = std::move(new_text);
  changed();
}

void Document::learn() {
  if (known) return;
  analysis = {};  // before the next, not beside it
  know(analyse(text, options));
}

// Also takes an analysis made elsewhere. It must be of the present text, because score_end is
// worked out from that text and note_at() matches by place. `known` is set last, when both are in
// place.
void Document::know(Analysis made) {
  analysis = std::move(made);
  score_end = lsp::score_end(text);
  known = true;
}

std::vector<Word> Document::words(const TextLines& lines, std::size_t line) const {
  std::vector<Word> out;
  if (line >= lines.line_count()) return out;
  const std::size_t start = lines.offset(line, 0);
  // Lines after the score's end have no words. The test also keeps the subtraction below from
  // wrapping round; on the line where the score ends, only the part before that end is cut.
  if (start > score_end) return out;
  line_words(lines.line(line).substr(0, score_end - start), line, out);
  return out;
}

const PlayedNote* Document::note_at(const Word& w) const {
  const auto line = static_cast<std::int32_t>(w.line + 1);
  const auto column = static_cast<std::int32_t>(w.start + 1);
  const auto it = std::lower_bound(
      analysis.notes.begin(), analysis.notes.end(), std::pair(line, column),
      [](const PlayedNote& n, const std::pair<std::int32_t, std::int32_t>& at) {
        return std::pair(n.line, n.column) < at;
      });
  // The search gives the first note at the place or after it, so only an exact match counts.
  // Otherwise an unplayed word would take the data of the next note.
  return it != analysis.notes.end() && it->line == line && it->column == column ? &*it : nullptr;
}

json semantic_legend() {
  return {{"tokenTypes", {"enumMember", "keyword", "number", "comment", "operator"}},
          {"tokenModifiers", json::array()}};
}

json diagnostics(Document& doc, Encoding encoding) {
  doc.learn();
  const TextLines lines(doc.text);
  json out = json::array();
  std::size_t covered_line = 0;
  std::size_t covered_to = 0;  // bytes of a character already reported
  // Starts from the messages that the check itself did not keep; the loop adds those it has no
  // room for.
  std::uint64_t more_errors = doc.analysis.more_errors;
  std::uint64_t more_warnings = doc.analysis.more_warnings;
  const ScoreMessage* first_left = nullptr;
  for (const ScoreMessage& m : doc.analysis.messages) {
    const std::size_t line = m.line > 0 ? static_cast<std::size_t>(m.line - 1) : 0;
    const std::size_t start = m.column > 0 ? static_cast<std::size_t>(m.column - 1) : 0;
    if (out.size() == MOST_DIAGNOSTICS) {
      ++(m.kind == MessageKind::error ? more_errors : more_warnings);
      if (first_left == nullptr) first_left = &m;
      continue;
    }
    // At least one byte wide, so that a message without a command still marks something.
    std::size_t end = start + std::max<std::size_t>(m.command.size(), 1);
    std::string text = m.text;
    if (m.id == MessageId::unknown_command) {
      // The reader takes a character of several bytes byte by byte: one
      // warning for each. The editor shows the character once.
      if (line == covered_line && start < covered_to) continue;
      const std::string_view s = lines.line(line);
      std::size_t bytes = 1;
      std::size_t units = 1;
      if (start < s.size()) utf8_step(s, start, bytes, units);
      // For a two-byte character at byte 4 the first warning is widened to 4 to 6, and the one for
      // byte 5 is then skipped as covered.
      if (bytes > 1 && m.command.size() == 1) {
        end = start + bytes;
        covered_line = line;
        covered_to = end;
        const std::string quoted = "\"" + m.command + "\"";
        // The message quotes a single byte, which is no valid text by itself, so the whole
        // character is put in its place.
        if (const std::size_t at = text.find(quoted); at != std::string::npos) {
          std::string shown(1, '"');
          shown.append(s.substr(start, bytes)).push_back('"');
          text.replace(at, quoted.size(), shown);
        }
      }
    }
    out.push_back(diagnostic_json(lines, m, end, text, encoding));
  }
  // Without first_left the counts come from the check alone. It counts only once its list is full,
  // so the list has a last message to point at.
  if (more_errors + more_warnings > 0) {
    // Where the first of them stands (past the kept ones: the last kept).
    const ScoreMessage& at = first_left != nullptr ? *first_left : doc.analysis.messages.back();
    auto count = [](std::uint64_t n, const char* what) {
      return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
    };
    std::string text = "and " + std::to_string(more_errors + more_warnings) + " more (" +
                       count(more_errors, "error") + ", " + count(more_warnings, "warning") +
                       "): the first " + std::to_string(out.size()) + " are shown";
    // A copy, so that the kept message does not change its kind. The summary is an error as soon
    // as one of the messages left out is.
    ScoreMessage summary = at;
    summary.kind = more_errors > 0 ? MessageKind::error : MessageKind::warning;
    const std::size_t start = at.column > 0 ? static_cast<std::size_t>(at.column - 1) : 0;
    out.push_back(diagnostic_json(lines, summary, start + 1, text, encoding));
  }
  // A failure has no place in the text, so it stands at the very start. It is added even when the
  // list is full.
  if (!doc.analysis.failure.empty()) {
    out.push_back({{"range", range_json(lines, 0, 0, 0, encoding)},
                   {"severity", 1},
                   {"source", "tinkra"},
                   {"message", doc.analysis.failure}});
  }
  return out;
}

json hover(Document& doc, const Position& at, Encoding encoding) {
  doc.learn();
  const TextLines lines(doc.text);
  // Tested before the cast, which would turn a negative line into a huge one. The null result is
  // the protocol's answer for nothing to show.
  if (at.line < 0) return nullptr;
  const auto line = static_cast<std::size_t>(at.line);
  const std::size_t column = lines.byte_column_of(line, at.character, encoding);
  const std::vector<Word> words = doc.words(lines, line);
  const Word* w = word_at(words, line, column);
  if (w == nullptr) return nullptr;
  std::size_t end = w->end;
  std::string text;
  switch (w->kind) {
    case WordKind::note:
    case WordKind::rest:
      text = note_hover(doc, *w);
      break;
    case WordKind::setting:
    case WordKind::voice_end:
      text = setting_help(w->letter);
      break;
    case WordKind::separator:
      text = setting_help(' ');
      break;
    case WordKind::comment:
      // The semicolon itself; the comment's text says nothing.
      if (w->letter != ';' || column > w->start + 1) return nullptr;
      // Only the semicolon is marked, not the whole comment.
      end = w->start + 1;
      text = setting_help(';');
      break;
    case WordKind::unknown:
      text = unknown_help();
      break;
  }
  return {{"contents", {{"kind", "markdown"}, {"value", text}}},
          {"range", range_json(lines, line, w->start, end, encoding)}};
}

namespace {

// Counts what would be written.
struct Measure {
  // Must count just what a std::string would gain from the same calls, as semantic_tokens()
  // reserves room by it.
  std::size_t size = 0;
  void append(const char*, std::size_t n) { size += n; }
  void push_back(char) { ++size; }
};

// Five numbers a token, for `out` a std::string or a Measure.
template <typename Out>
void write_tokens(const Document& doc, const TextLines& lines, Encoding encoding, Out& out) {
  // Each token is given relative to the one before: the line as a difference, and the character
  // too if the line is the same. A note letter at character 2 and its two-digit number at 3 on the
  // first line give 0,2,1,0,0 and 0,1,2,2,0.
  std::int64_t prev_line = 0;
  std::int64_t prev_char = 0;
  bool first = true;
  auto number = [&](std::int64_t n) {
    char digits[24];
    if (!first) out.push_back(',');
    first = false;
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out.append(digits, static_cast<std::size_t>(end - digits));
  };
  auto add = [&](std::size_t line, std::size_t start, std::size_t end, int type) {
    // An empty part is left out before the previous place is updated. A note without number or
    // dots thus gives one token, and the next is still measured from it.
    if (end <= start) return;
    const std::int64_t a = lines.character_of(line, start, encoding);
    const std::int64_t b = lines.character_of(line, end, encoding);
    const auto l = static_cast<std::int64_t>(line);
    number(l - prev_line);
    number(l == prev_line ? a - prev_char : a);
    number(b - a);
    number(type);
    number(0);
    prev_line = l;
    prev_char = a;
  };
  for (std::size_t line = 0; line < lines.line_count(); ++line) {
    for (const Word& w : doc.words(lines, line)) {
      switch (w.kind) {
        case WordKind::note:
        case WordKind::rest:
          // A note's first token runs up to its digits, a setting's only up to `accidentals`; the
          // rest, dots included, is coloured as a number.
          add(w.line, w.start, w.digits, kNote);
          add(w.line, w.digits, w.end, kNumber);
          break;
        case WordKind::setting:
          add(w.line, w.start, w.accidentals, kCommand);
          add(w.line, w.accidentals, w.end, kNumber);
          break;
        case WordKind::comment:
          add(w.line, w.start, w.end, kComment);
          break;
        case WordKind::voice_end:
          add(w.line, w.start, w.end, kVoiceEnd);
          break;
        case WordKind::separator:
        case WordKind::unknown:
          break;
      }
    }
  }
}

}  // namespace

void semantic_tokens(Document& doc, Encoding encoding, std::string& out) {
  doc.learn();
  const TextLines lines(doc.text);
  // A large document has millions of tokens: their text is measured first and
  // then written once into room of its size (and of the reply's last brace).
  constexpr std::string_view kHead = "{\"data\":[";
  // Both passes must see the same document and encoding, or the measured size would not fit what
  // is written.
  Measure measure;
  write_tokens(doc, lines, encoding, measure);
  // The 3 is for the closing "]}" and the brace that the caller adds.
  out.reserve(out.size() + kHead.size() + measure.size + 3);
  out += kHead;
  write_tokens(doc, lines, encoding, out);
  out += "]}";
}

void document_symbols(Document& doc, Encoding encoding, std::string& out) {
  doc.learn();
  const TextLines lines(doc.text);
  out += '[';
  bool first = true;
  const std::deque<PlayedNote>& notes = doc.analysis.notes;  // by line
  // Notes of one line stand together because they are sorted by place. The inner loop takes at
  // least one note each time, so the outer one always moves on.
  for (std::size_t i = 0; i < notes.size();) {
    const std::int32_t line_number = notes[i].line;
    std::uint64_t sample = notes[i].start_sample;
    for (; i < notes.size() && notes[i].line == line_number; ++i) {
      // The order is by column, not by time, so the line's first note need not be the earliest
      // one: another voice on the line may start sooner.
      sample = std::min(sample, notes[i].start_sample);
    }
    const auto line = static_cast<std::size_t>(line_number - 1);
    std::string text(lines.line(line));
    // The name shows the commands only: the comment is cut off first, and then the blanks that
    // stood before it.
    if (const std::size_t cut = text.find(';'); cut != std::string::npos) text.resize(cut);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.pop_back();
    // Cuts by bytes, which may split a character.
    if (text.size() > 40) text = text.substr(0, 40) + "...";
    const json whole = range_json(lines, line, 0, lines.line(line).size(), encoding);
    const json symbol = {{"name", "line " + std::to_string(line_number) + ": " + text},
                         {"detail", clock_text(sample, doc.analysis.rate)},
                         {"kind", 24},
                         {"range", whole},
                         {"selectionRange", whole}};
    if (!first) out += ',';
    first = false;
    // The replace handler puts a substitute for bytes that are not valid UTF-8, such as a
    // character cut at byte 40; the default handler would throw.
    out += symbol.dump(-1, ' ', false, json::error_handler_t::replace);
  }
  out += ']';
}

std::uint32_t start_sample_at(Document& doc, const Position& at, Encoding encoding) {
  doc.learn();
  const TextLines lines(doc.text);
  // A negative line is taken as the first one.
  const auto line = static_cast<std::size_t>(std::max<std::int64_t>(at.line, 0));
  const auto column = static_cast<std::int32_t>(lines.byte_column_of(line, at.character, encoding));
  // The word under the cursor counts: its start may lie before it. Else the
  // first note that starts at the cursor or after it.
  const std::vector<Word> words = doc.words(lines, line);
  const Word* w = word_at(words, line, static_cast<std::size_t>(column));
  // Stays null for a word that is no played note, such as a setting, and the search below then
  // takes over.
  const PlayedNote* best = w != nullptr ? doc.note_at(*w) : nullptr;
  if (best == nullptr) {
    const std::deque<PlayedNote>& notes = doc.analysis.notes;
    // The column here counts from 0 and a note's from 1, so a note that starts right at the cursor
    // is still found: with the cursor at byte 4 its column is 5, which is greater.
    const auto after = std::upper_bound(
        notes.begin(), notes.end(), std::pair(static_cast<std::int32_t>(line + 1), column),
        [](const std::pair<std::int32_t, std::int32_t>& place, const PlayedNote& n) {
          return place < std::pair(n.line, n.column);
        });
    if (after != notes.end()) best = &*after;
  }
  // With no note at the cursor or after it the answer is the score's length, from where nothing is
  // left to play.
  return best == nullptr ? doc.analysis.samples : static_cast<std::uint32_t>(best->start_sample);
}

}  // namespace tinkra::lsp
