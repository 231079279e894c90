/*
 * Converts between byte columns and the columns an editor counts, and finds the lines of a text.
 * TextLines notes where the lines start once, on construction, and line() then hands out views of
 * the text, which must outlive them. Both directions of conversion measure characters with
 * utf8_step, so they agree on malformed bytes too.
 */
#include "lsp/positions.h"

#include <algorithm>

namespace tinkra::lsp {

// Needs i < s.size(). Anything that is not a complete, valid sequence counts as one byte and one
// unit, so callers' loops move on over any input.
void utf8_step(std::string_view s, std::size_t i, std::size_t& bytes,
               std::size_t& units16) {
  const auto b = static_cast<unsigned char>(s[i]);
  std::size_t want = 1;
  unsigned min = 0;
  if (b >= 0xC2 && b <= 0xDF) {
    want = 2;
    min = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    want = 3;
    min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    want = 4;
    min = 0x10000;
  }
  bytes = 1;
  units16 = 1;
  if (want == 1 || i + want > s.size()) return;
  // Keeps the payload bits of the lead byte, 0x1F for two bytes: C3 A9 becomes 3 << 6 | 0x29, that
  // is 0xE9.
  unsigned code = b & (0xFFu >> (want + 1));
  for (std::size_t k = 1; k < want; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return;
    code = (code << 6) | (c & 0x3F);
  }
  // Refuses overlong forms, such as E0 80 80, and surrogates.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return;
  bytes = want;
  units16 = code >= 0x10000 ? 2 : 1;
}

TextLines::TextLines(std::string_view text) : text_(text) {
  // Even an empty text has one line, and a final newline opens another, empty one.
  starts_.push_back(0);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') starts_.push_back(i + 1);
  }
}

std::string_view TextLines::line(std::size_t line) const {
  if (line >= starts_.size()) return {};
  const std::size_t start = starts_[line];
  // Leaves out the newline but keeps a carriage return before it.
  const std::size_t end = line + 1 < starts_.size() ? starts_[line + 1] - 1 : text_.size();
  return text_.substr(start, end - start);
}

std::size_t TextLines::offset(std::size_t line, std::size_t byte_column) const {
  if (line >= starts_.size()) return text_.size();
  return starts_[line] + std::min(byte_column, this->line(line).size());
}

std::int64_t TextLines::character_of(std::size_t line, std::size_t byte_column,
                                     Encoding encoding) const {
  const std::string_view s = this->line(line);
  const std::size_t end = std::min(byte_column, s.size());
  // UTF-8 columns are bytes already and pass unclamped, even beyond the line's end.
  if (encoding == Encoding::utf8) return static_cast<std::int64_t>(byte_column);
  std::int64_t units = 0;
  std::size_t i = 0;
  while (i < end) {
    std::size_t bytes = 1;
    std::size_t units16 = 1;
    utf8_step(s, i, bytes, units16);
    // A column inside a sequence counts the whole sequence.
    units += static_cast<std::int64_t>(units16);
    i += bytes;
  }
  // Columns past the line's end (a message after the last byte) count one
  // unit each.
  return units + static_cast<std::int64_t>(byte_column - end);
}

std::size_t TextLines::byte_column_of(std::size_t line, std::int64_t character,
                                      Encoding encoding) const {
  const std::string_view s = this->line(line);
  if (character <= 0) return 0;
  if (encoding == Encoding::utf8) {
    return std::min(static_cast<std::size_t>(character), s.size());
  }
  std::int64_t units = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t bytes = 1;
    std::size_t units16 = 1;
    utf8_step(s, i, bytes, units16);
    // A character that falls inside a surrogate pair goes back to its start: 1 in a line beginning
    // with a four-byte character gives byte 0.
    if (units + static_cast<std::int64_t>(units16) > character) return i;
    units += static_cast<std::int64_t>(units16);
    i += bytes;
  }
  return s.size();
}

Position TextLines::from_message(std::int32_t line, std::int32_t column,
                                 Encoding encoding) const {
  const std::size_t l = line > 0 ? static_cast<std::size_t>(line - 1) : 0;
  const std::size_t c = column > 0 ? static_cast<std::size_t>(column - 1) : 0;
  return {static_cast<std::int64_t>(l), character_of(l, c, encoding)};
}

}  // namespace tinkra::lsp
