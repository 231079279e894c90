#pragma once
// Places in a document as the score's messages give them (line from 1,
// column in bytes from 1) and as an editor counts them (line from 0,
// character in UTF-16 code units or in bytes, as agreed at the start).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tinkra::lsp {

enum class Encoding : std::uint8_t { utf16, utf8 };

struct Position {
  std::int64_t line = 0;       // from 0
  std::int64_t character = 0;  // from 0, in the agreed units
};

// The lines of a text, which must outlive it.
class TextLines {
 public:
  explicit TextLines(std::string_view text);

  std::size_t line_count() const { return starts_.size(); }
  // The bytes of line `line` (from 0) without its line feed; empty past the
  // end.
  std::string_view line(std::size_t line) const;
  // The byte offset in the document of a line and a byte column in it (both
  // from 0), kept inside the line.
  std::size_t offset(std::size_t line, std::size_t byte_column) const;

  // A byte column of a line (from 0) as a character of the encoding.
  std::int64_t character_of(std::size_t line, std::size_t byte_column,
                            Encoding encoding) const;
  // The byte column of a character of the encoding: a character inside a
  // sequence stands for the sequence's start; past the end, the line's end.
  std::size_t byte_column_of(std::size_t line, std::int64_t character,
                             Encoding encoding) const;
  // The editor's place of a message's line and column (both from 1).
  Position from_message(std::int32_t line, std::int32_t column,
                        Encoding encoding) const;

 private:
  std::string_view text_;
  std::vector<std::size_t> starts_;
};

// How many bytes the UTF-8 sequence at `s[i]` takes and how many UTF-16
// units it stands for; a byte that starts no whole sequence counts as one
// byte and one unit, as an editor shows it (a replacement character).
void utf8_step(std::string_view s, std::size_t i, std::size_t& bytes,
               std::size_t& units16);

}  // namespace tinkra::lsp
