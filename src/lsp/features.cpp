/*
 * Turns what is known of a document into protocol JSON. The request functions call Document::learn
 * first, which fills the analysis and the words together unless they are still current, and then
 * look places up in both. Words and protocol lines count from 0, while messages and note events
 * count from 1, hence the many steps of one. Columns stay in bytes until TextLines converts them
 * to the editor's encoding on the way out, and back to bytes on the way in.
 */
#include "lsp/features.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include <nlohmann/json.hpp>

namespace tinkra::lsp {

using nlohmann::json;

namespace {

// The values are indices into the tokenTypes list of semantic_legend, so both must keep the same
// order: kNote is 0, "enumMember", and kVoiceEnd is 4, "operator".
enum TokenType { kNote, kCommand, kNumber, kComment, kVoiceEnd };

json position_json(const Position& p) {
  return {{"line", p.line}, {"character", p.character}};
}

std::string format_seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", seconds);
  return text;
}

// Finds the played event of a word by its place in the text. The pointer leads into
// doc.analysis.notes and is good until the document is analysed again; null means that no event
// was recorded there.
const NoteEvent* event_of(const Document& doc, const Word& w) {
  for (const NoteEvent& e : doc.analysis.notes) {
    if (e.line == static_cast<std::int32_t>(w.line + 1) &&
        e.column == static_cast<std::int32_t>(w.start + 1)) {
      return &e;
    }
  }
  return nullptr;
}

std::string note_hover(const Document& doc, const Word& w) {
  const std::string_view line = TextLines(doc.text).line(w.line);
  const std::string written(line.substr(w.start, w.end - w.start));
  std::string out;
  const NoteEvent* e = event_of(doc, w);
  const std::uint32_t rate = doc.analysis.rate;
  if (e == nullptr) {
    out = "**" + written + "**: " + (w.kind == WordKind::rest ? "a rest" : "a note") +
          " (voice " + std::to_string(w.voice + 1) +
          ")\n\nNot played: the check found an error on it or before it";
    return out;
  }
  // A negative note number marks a rest, which has no pitch to name.
  if (e->note < 0) {
    out = "**" + written + "**: a rest (voice " + std::to_string(w.voice + 1) + ")";
  } else {
    char hz[32];
    std::snprintf(hz, sizeof hz, "%.1f Hz", pitch_hz(e->note));
    out = "**" + written + "**: note " + pitch_name(e->note) + ", " + hz + " (voice " +
          std::to_string(w.voice + 1) + ", volume " + std::to_string(e->volume) + ")";
  }
  // The number lies between `digits` and `dots`, and the dots run from there to `end`. For "C4.."
  // at the line's start these are 1, 2 and 4, giving "length 4 with 2 dots". An empty number means
  // the voice's default length applies.
  std::string length = w.digits != w.dots
                           ? "length " + std::string(line.substr(w.digits, w.dots - w.digits))
                           : std::string("the default length");
  const std::size_t dots = w.end - w.dots;
  if (dots > 0) length += " with " + std::to_string(dots) + (dots == 1 ? " dot" : " dots");
  out += "\n\n" + length + ": " +
         format_seconds(static_cast<double>(e->end_sample - e->start_sample) / rate);
  out += "\n\nfrom " + clock_text(e->start_sample, rate) + " to " +
         clock_text(e->end_sample, rate);
  return out;
}

}  // namespace

json range_json(const TextLines& lines, std::size_t line, std::size_t start,
                std::size_t end, Encoding encoding) {
  const auto l = static_cast<std::int64_t>(line);
  return {{"start", position_json({l, lines.character_of(line, start, encoding)})},
          {"end", position_json({l, lines.character_of(line, end, encoding)})}};
}

json diagnostic_json(const TextLines& lines, const ScoreMessage& m, std::size_t end,
                     const std::string& text, Encoding encoding) {
  // A message without a place (line or column 0) is put at the start of the line or the text
  // instead of wrapping below zero.
  const std::size_t line = m.line > 0 ? static_cast<std::size_t>(m.line - 1) : 0;
  const std::size_t start = m.column > 0 ? static_cast<std::size_t>(m.column - 1) : 0;
  return {{"range", range_json(lines, line, start, end, encoding)},
          {"severity", m.kind == MessageKind::error ? 1 : 2},
          {"source", "tinkra"},
          {"message", text}};
}

void Document::change(std::string new_text) {
  // The old analysis and words stay in place until the next learn, so they must not be used with
  // the new text before it.
  text = std::move(new_text);
  known = false;
}

void Document::learn() {
  // This flag alone decides whether to analyse again: new options also take effect only once it is
  // cleared.
  if (known) return;
  analysis = analyse(text, options);
  words = score_words(text);
  known = true;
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
  for (const ScoreMessage& m : doc.analysis.messages) {
    const std::size_t line = m.line > 0 ? static_cast<std::size_t>(m.line - 1) : 0;
    const std::size_t start = m.column > 0 ? static_cast<std::size_t>(m.column - 1) : 0;
    // A message without a command still marks one byte, so that its range is not empty.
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
      if (bytes > 1 && m.command.size() == 1) {
        end = start + bytes;
        covered_line = line;
        covered_to = end;
        const std::string quoted = "\"" + m.command + "\"";
        // The message quotes a single byte of the character, which is not valid UTF-8 and would
        // make the JSON library throw on output by default. The whole character takes its place.
        if (const std::size_t at = text.find(quoted); at != std::string::npos) {
          text.replace(at, quoted.size(), "\"" + std::string(s.substr(start, bytes)) + "\"");
        }
      }
    }
    out.push_back(diagnostic_json(lines, m, end, text, encoding));
  }
  // A failure has no place in the score, so it stands as an error with an empty range at the start
  // of the text, after the messages.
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
  // A null JSON value is the answer for "nothing to show" here and below.
  if (at.line < 0) return nullptr;
  const auto line = static_cast<std::size_t>(at.line);
  const std::size_t column = lines.byte_column_of(line, at.character, encoding);
  const Word* w = word_at(doc.words, line, column);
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
      end = w->start + 1;
      text = setting_help(';');
      break;
    case WordKind::unknown:
      text = "not a command: ignored, with a warning. The commands are "
             "C D E F G A B R L T V O K < > { } M S";
      break;
  }
  return {{"contents", {{"kind", "markdown"}, {"value", text}}},
          {"range", range_json(lines, line, w->start, end, encoding)}};
}

json semantic_tokens(Document& doc, Encoding encoding) {
  doc.learn();
  const TextLines lines(doc.text);
  json data = json::array();
  std::int64_t prev_line = 0;
  std::int64_t prev_char = 0;
  // Appends five numbers for a token, its place being relative to the token before: starts at
  // characters 3 and 7 of one line give 4 for the second, while on a new line the character counts
  // from the line's start. The words must therefore come in text order. Empty pieces are skipped
  // without moving the previous place.
  auto add = [&](std::size_t line, std::size_t start, std::size_t end, int type) {
    if (end <= start) return;
    const std::int64_t a = lines.character_of(line, start, encoding);
    const std::int64_t b = lines.character_of(line, end, encoding);
    const auto l = static_cast<std::int64_t>(line);
    data.push_back(l - prev_line);
    data.push_back(l == prev_line ? a - prev_char : a);
    data.push_back(b - a);
    data.push_back(type);
    data.push_back(0);
    prev_line = l;
    prev_char = a;
  };
  for (const Word& w : doc.words) {
    switch (w.kind) {
      case WordKind::note:
      case WordKind::rest:
        // A note's accidentals are coloured with its letter, and its dots with the number. A
        // setting is split before the accidentals instead, so a sign there belongs to the number.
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
  return {{"data", data}};
}

json document_symbols(Document& doc, Encoding encoding) {
  doc.learn();
  const TextLines lines(doc.text);
  // Sorted by line, so the outline follows the text. Several voices may have notes on one line;
  // the earliest start is kept. A line without note events gets no entry.
  std::map<std::int32_t, std::uint64_t> starts;  // line from 1 -> first sample
  for (const NoteEvent& e : doc.analysis.notes) {
    auto [it, added] = starts.emplace(e.line, e.start_sample);
    if (!added) it->second = std::min(it->second, e.start_sample);
  }
  json out = json::array();
  for (const auto& [line_number, sample] : starts) {
    const auto line = static_cast<std::size_t>(line_number - 1);
    std::string text(lines.line(line));
    // The name leaves out the comment and trailing blanks, while the range below still covers the
    // whole line.
    if (const std::size_t cut = text.find(';'); cut != std::string::npos) text.resize(cut);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.pop_back();
    if (text.size() > 40) text = text.substr(0, 40) + "...";
    const json whole = range_json(lines, line, 0, lines.line(line).size(), encoding);
    out.push_back({{"name", "line " + std::to_string(line_number) + ": " + text},
                   {"detail", clock_text(sample, doc.analysis.rate)},
                   {"kind", 24},
                   {"range", whole},
                   {"selectionRange", whole}});
  }
  return out;
}

std::uint32_t start_sample_at(Document& doc, const Position& at, Encoding encoding) {
  doc.learn();
  const TextLines lines(doc.text);
  const auto line = static_cast<std::size_t>(std::max<std::int64_t>(at.line, 0));
  const auto column = static_cast<std::int32_t>(lines.byte_column_of(line, at.character, encoding));
  const NoteEvent* best = nullptr;
  const Word* w = word_at(doc.words, line, static_cast<std::size_t>(column));
  // Event columns count from 1 and the cursor's from 0, so `>` also takes a note starting right at
  // the cursor. With the cursor at byte 5 inside a note starting at byte 4, the event's column 5
  // is not greater, and `under` catches it.
  for (const NoteEvent& e : doc.analysis.notes) {
    // The word under the cursor counts: its start may lie before it.
    const bool after = e.line > static_cast<std::int32_t>(line + 1) ||
                       (e.line == static_cast<std::int32_t>(line + 1) && e.column > column);
    const bool under = w != nullptr && e.line == static_cast<std::int32_t>(line + 1) &&
                       e.column == static_cast<std::int32_t>(w->start + 1);
    if (!after && !under) continue;
    // The first in the text wins, not the first in time: the events are not in text order when
    // voices interleave.
    if (best == nullptr || e.line < best->line ||
        (e.line == best->line && e.column < best->column)) {
      best = &e;
    }
  }
  return best == nullptr ? doc.analysis.samples : static_cast<std::uint32_t>(best->start_sample);
}

}  // namespace tinkra::lsp
