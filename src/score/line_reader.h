#pragma once
// Reading the score one line at a time as text, keeping track of where each
// line stands in the score file.

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/byte_io.h"

namespace tinkra {

// A line holds at most this many characters, its line feed included; a longer
// line is delivered in pieces of this size.
inline constexpr std::size_t LINE_LIMIT = 998;
inline constexpr std::size_t LINE_BUFFER_SIZE = 1002;

struct ScoreReader {
  explicit ScoreReader(ByteSource& source) : source(&source) {}

  ByteSource* source;
  char line_buffer[LINE_BUFFER_SIZE] = {};  // the current line, NUL after it
  std::size_t line_length = 0;              // characters stored, NULs included
  std::int32_t read_count = 0;              // every read of a line or piece

  // Where line_buffer stands in the file: its line, counted from 1 (a piece
  // of a long line keeps the line's number), and the column of its first
  // character, in bytes from 1.
  std::int32_t file_line = 1;
  std::int32_t first_column = 1;
  // Where carriage returns were dropped from the current line: they still
  // count as columns of the file. One record per place in line_buffer, however
  // many returns stood there, in order, so a line keeps at most
  // LINE_LIMIT + 1 of them whatever the score holds.
  struct DroppedReturns {
    std::uint32_t before;  // stored characters before the returns
    std::uint64_t total;   // returns dropped in the line up to here, these too
  };
  std::array<DroppedReturns, LINE_LIMIT + 1> dropped_returns{};
  std::size_t dropped_places = 0;  // records in use

  // Block buffer over the source: no system call per character.
  char block[1 << 16];
  std::size_t block_pos = 0;
  std::size_t block_len = 0;
  bool text_ended = false;  // end of file or 0x1A seen: final
  // Where the next line starts in the file.
  std::int32_t next_line = 1;
  std::int32_t next_column = 1;
  // Bytes of the file before block[0], and where the current line began:
  // a loop goes back to a line by its offset.
  std::uint64_t block_offset = 0;
  std::uint64_t line_offset = 0;
};

enum class LineRead { line, end_of_text, failed };

// The next line of the score text into line_buffer by the text rules: carriage
// returns are dropped, 0x1A ends the text for good, a line feed is stored and
// ends the line, every other byte is stored as it is.
LineRead read_line_text(ScoreReader& reader);

// Starts reading again at byte `offset` of the file, the start of file line
// `line`: the source is rewound and the bytes before it skipped. False when
// the source cannot rewind or a read fails.
bool restart_at(ScoreReader& reader, std::uint64_t offset, std::int32_t line);

// The file column of a position in line_buffer.
std::int32_t column_of(const ScoreReader& reader, const char* position);

// Whether the line in line_buffer is a piece cut from a longer line, not the
// line's end.
bool is_cut(const ScoreReader& reader);

}  // namespace tinkra
