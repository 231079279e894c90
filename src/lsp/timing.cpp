// The hints and lenses that show where a score stands in time, from the
// notes the check played.
#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "lsp/analysis.h"
#include "lsp/editing.h"

namespace tinkra::lsp {

using nlohmann::json;

namespace {

// Sizes the arrays of LineTimes. A note whose voice is 6 or more counts for its line's start but
// gets no end and no hint.
constexpr int kVoices = 6;

// The notes of one line, as the check played them.
struct LineTimes {
  std::int32_t line = 0;  // from 1
  std::uint64_t start = 0;
  // Needed beside `end`: a silent voice must not look like one that ends early.
  bool heard[kVoices] = {};
  std::uint64_t end[kVoices] = {};
  std::int32_t last_column[kVoices] = {};  // of each voice's last note, from 1
};

// The line whose notes begin at notes[i]; `i` moves past them.
LineTimes line_times(const std::deque<PlayedNote>& notes, std::size_t& i) {
  // `i` must be in range on entry. At least one note is then consumed, so the callers' loops come
  // to an end.
  LineTimes t;
  t.line = notes[i].line;
  t.start = notes[i].start_sample;
  for (; i < notes.size() && notes[i].line == t.line; ++i) {
    const PlayedNote& n = notes[i];
    t.start = std::min(t.start, n.start_sample);
    if (n.voice >= kVoices) continue;
    t.heard[n.voice] = true;
    t.end[n.voice] = std::max(t.end[n.voice], n.end_sample());
    t.last_column[n.voice] = std::max(t.last_column[n.voice], n.column);
  }
  return t;
}

// "0.5 s", "0.125 s": to the millisecond, without trailing zeros.
std::string seconds_text(std::uint64_t samples, std::uint32_t rate) {
  // Rounded to the nearest millisecond: at a rate of 44100, 22 samples give 0 and 23 give 1. A
  // rate of 0 counts as no time, which avoids the division.
  const std::uint64_t ms = rate == 0 ? 0 : (samples * 1000 + rate / 2) / rate;
  if (ms == 0) return "<0.001 s";
  char text[32];
  std::snprintf(text, sizeof text, "%llu.%03llu", static_cast<unsigned long long>(ms / 1000),
                static_cast<unsigned long long>(ms % 1000));
  std::string out = text;
  while (out.back() == '0') out.pop_back();
  // The point stops the loop above: "10.000" becomes "10." and then "10", its own zero kept.
  if (out.back() == '.') out.pop_back();
  return out + " s";
}

// `column` counts from 0 in the line's text and is converted to the client's encoding here. The
// padding goes on the side that faces the text: right of a hint placed before it, left of one
// placed after.
json hint(const TextLines& lines, std::size_t line, std::size_t column, std::string label,
          std::string tooltip, Encoding encoding, bool before) {
  json h = {{"position",
             {{"line", static_cast<std::int64_t>(line)},
              {"character", lines.character_of(line, column, encoding)}}},
            {"label", std::move(label)},
            {before ? "paddingRight" : "paddingLeft", true}};
  if (!tooltip.empty()) h["tooltip"] = std::move(tooltip);
  return h;
}

}  // namespace

std::string short_time(std::uint64_t samples, std::uint32_t rate) {
  return clock_text(samples, rate, 1);
}

json inlay_hints(Document& doc, std::int64_t first_line, std::int64_t last_line,
                 Encoding encoding) {
  doc.learn();
  const TextLines lines(doc.text);
  const std::deque<PlayedNote>& notes = doc.analysis.notes;
  const std::uint32_t rate = doc.analysis.rate;
  json out = json::array();
  const auto from = static_cast<std::int32_t>(std::clamp<std::int64_t>(first_line, 0, INT32_MAX - 1) + 1);
  const auto to = static_cast<std::int32_t>(std::clamp<std::int64_t>(last_line, 0, INT32_MAX - 1) + 1);
  // The binary search needs the notes in the order of their lines.
  std::size_t i = static_cast<std::size_t>(
      std::lower_bound(notes.begin(), notes.end(), from,
                       [](const PlayedNote& n, std::int32_t line) { return n.line < line; }) -
      notes.begin());
  while (i < notes.size() && notes[i].line <= to) {
    const LineTimes t = line_times(notes, i);
    const auto line = static_cast<std::size_t>(t.line - 1);
    out.push_back(hint(lines, line, 0, short_time(t.start, rate), "", encoding, true));
    std::uint64_t end = 0;
    int longest = 0;
    for (int v = 0; v < kVoices; ++v) {
      // The strict comparison names the lowest voice when several end last together.
      if (t.heard[v] && t.end[v] > end) {
        end = t.end[v];
        longest = v;
      }
    }
    std::vector<Word> words;
    for (int v = 0; v < kVoices; ++v) {
      // With ends at 44100 for voice 1 and 22050 for voice 2, at a rate of 44100, voice 2 gets a
      // hint of 0.5 s and voice 1 none. `end` is the maximum, so the subtraction below cannot
      // wrap.
      if (!t.heard[v] || t.end[v] == end) continue;
      if (words.empty()) words = doc.words(lines, line);
      // After the voice's last note.
      const auto column = static_cast<std::size_t>(t.last_column[v] - 1);
      const Word* w = word_at(words, line, column);
      // Without a word there, the hint goes right after the note's character.
      const std::size_t at = w != nullptr ? w->end : column + 1;
      const std::string early = seconds_text(end - t.end[v], rate);
      out.push_back(hint(lines, line, at, "\u2212" + early,
                         "voice " + std::to_string(v + 1) + " ends " + early + " before voice " +
                             std::to_string(longest + 1) + ", which ends the line",
                         encoding, false));
    }
  }
  return out;
}

json code_lenses(Document& doc, Encoding encoding) {
  doc.learn();
  const TextLines lines(doc.text);
  const std::deque<PlayedNote>& notes = doc.analysis.notes;
  json out = json::array();
  std::int32_t previous = -1;  // the last line that plays
  for (std::size_t i = 0; i < notes.size();) {
    const LineTimes t = line_times(notes, i);
    // The first line of each passage: one that follows a line that plays
    // nothing (a comment, an empty line, settings only) or none at all.
    if (t.line != previous + 1) {
      const auto line = static_cast<std::size_t>(t.line - 1);
      const json place = {{"line", static_cast<std::int64_t>(line)}, {"character", 0}};
      out.push_back({{"range", range_json(lines, line, 0, 0, encoding)},
                     {"command",
                      {{"title", "\u25b6 " + short_time(t.start, doc.analysis.rate)},
                       {"command", PLAY_FROM_COMMAND},
                       {"arguments", {doc.uri, place}}}}});
    }
    previous = t.line;
  }
  return out;
}

}  // namespace tinkra::lsp
