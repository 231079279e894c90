// Formatting and folding: both from the text alone.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "lsp/editing.h"
#include "score/line_reader.h"

namespace tinkra::lsp {

using nlohmann::json;

namespace {

constexpr std::size_t kVoices = 6;
// The longest line the reader takes whole: its line feed counts too.
constexpr std::size_t kLongestLine = LINE_LIMIT - 1;

bool blank(char c) { return c == ' ' || c == '\t'; }

// Characters as an editor lines them up: a UTF-8 sequence is one.
std::size_t width(std::string_view s) {
  return static_cast<std::size_t>(std::count_if(
      s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }));
}

// A line cut at the commas that end its voices: `voices[k]` is the text of
// voice k without the blanks before its comma; `rest` is everything after
// the last of those commas (the last voice, a comment, what the reader
// ignores), kept as it is.
struct Row {
  std::size_t line = 0;
  std::vector<std::string_view> voices;
  std::string_view rest;
  std::string_view end;  // a carriage return before the line feed
};

// The row of a line, or false when formatting leaves the line alone: it has
// no comma between voices, or bytes that make its columns uncertain
// (carriage returns inside it, a NUL), or the reader already cuts it.
bool row_of(std::string_view line, Row& row) {
  if (line.ends_with('\r')) {
    row.end = line.substr(line.size() - 1);
    line.remove_suffix(1);
  }
  if (line.find_first_of(std::string_view("\r\0", 2)) != std::string_view::npos ||
      line.size() > kLongestLine) {
    return false;
  }
  std::size_t start = 0;
  while (row.voices.size() < kVoices) {
    const std::size_t cut = line.find_first_of(",;", start);
    if (cut == std::string_view::npos || line[cut] == ';') break;
    std::size_t end = cut;
    while (end > start && blank(line[end - 1])) --end;
    row.voices.push_back(line.substr(start, end - start));
    start = cut + 1;
  }
  row.rest = line.substr(start);
  return !row.voices.empty();
}

// Each voice padded with spaces to the widest of its column in the block.
void format_block(const std::vector<Row>& block, const TextLines& lines, std::vector<LineText>& out) {
  std::size_t widths[kVoices] = {};
  for (const Row& row : block) {
    for (std::size_t k = 0; k < row.voices.size(); ++k) {
      widths[k] = std::max(widths[k], width(row.voices[k]));
    }
  }
  for (const Row& row : block) {
    std::string formatted;
    for (std::size_t k = 0; k < row.voices.size(); ++k) {
      formatted += row.voices[k];
      formatted.append(widths[k] - width(row.voices[k]), ' ');
      formatted += ',';
    }
    formatted += row.rest;
    if (formatted.size() > kLongestLine) continue;
    formatted += row.end;
    if (formatted != lines.line(row.line)) out.push_back({row.line, std::move(formatted)});
  }
}

}  // namespace

std::vector<LineText> formatted_lines(std::string_view text) {
  const TextLines lines(text);
  const std::size_t read = score_end(text);
  std::vector<LineText> out;
  std::vector<Row> block;  // neighbouring lines with voices
  for (std::size_t line = 0; line < lines.line_count(); ++line) {
    const std::string_view s = lines.line(line);
    Row row;
    row.line = line;
    // A line the reader reads only in part (it holds the end of the score)
    // or not at all is left out.
    const bool whole = lines.offset(line, 0) + s.size() < read ||
                       (read == text.size() && lines.offset(line, 0) + s.size() == read);
    if (whole && row_of(s, row)) {
      block.push_back(row);
      continue;
    }
    format_block(block, lines, out);
    block.clear();
  }
  format_block(block, lines, out);
  return out;
}

json formatting_edits(const Document& doc, Encoding encoding) {
  const TextLines lines(doc.text);
  json out = json::array();
  for (LineText& changed : formatted_lines(doc.text)) {
    out.push_back({{"range", range_json(lines, changed.line, 0, lines.line(changed.line).size(),
                                        encoding)},
                   {"newText", std::move(changed.text)}});
  }
  return out;
}

json folding_ranges(const Document& doc) {
  const TextLines lines(doc.text);
  json out = json::array();
  auto comment = [&](std::size_t line) {
    const std::string_view s = lines.line(line);
    const std::size_t first = s.find_first_not_of(" \t\r");
    return first != std::string_view::npos && s[first] == ';';
  };
  for (std::size_t line = 0; line < lines.line_count();) {
    if (!comment(line)) {
      ++line;
      continue;
    }
    std::size_t last = line;
    while (last + 1 < lines.line_count() && comment(last + 1)) ++last;
    if (last > line) {
      out.push_back({{"startLine", line}, {"endLine", last}, {"kind", "comment"}});
    }
    line = last + 1;
  }
  return out;
}

}  // namespace tinkra::lsp
