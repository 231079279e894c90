#pragma once
// Reading the score one line at a time as text, and cutting each line into
// the six channel texts.

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace tinkra {

struct Conversion;

// Where the score's bytes come from: a file, or memory in tests.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `size` bytes into `buffer`: the count read, 0 at the end of the
  // data, -1 on a failed read.
  virtual ssize_t read(char* buffer, std::size_t size) = 0;
};

// A line holds at most this many characters, its line feed included; a longer
// line is delivered in pieces of this size.
inline constexpr std::size_t LINE_LIMIT = 998;
inline constexpr std::size_t LINE_BUFFER_SIZE = 1002;

struct ScoreReader {
  explicit ScoreReader(ByteSource& source) : source(&source) {}

  ByteSource* source;
  char line_buffer[LINE_BUFFER_SIZE] = {};  // the current line, NUL after it
  std::size_t line_length = 0;              // characters stored, NULs included
  std::int32_t line_number = 0;             // every call of read_score_line
  std::uint8_t warned_this_line = 0;

  // Block buffer over the source: no system call per character.
  char block[1 << 16];
  std::size_t block_pos = 0;
  std::size_t block_len = 0;
  bool text_ended = false;  // end of file or 0x1A seen: final
};

enum class LineRead { line, end_of_text, failed };

// The next line of the score text into line_buffer by the text rules: carriage
// returns are dropped, 0x1A ends the text for good, a line feed is stored and
// ends the line, every other byte is stored as it is.
LineRead read_line_text(ScoreReader& reader);

// Shows the progress line, reads the next line, points every channel's cursor
// at its text and starts every channel from the end of the previous line.
// Returns 0 when a line is ready and -1 at the end of the score; a failed read
// stops the run with "\nfile read error.".
std::int16_t read_score_line(Conversion& conv);

}  // namespace tinkra
