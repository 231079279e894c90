/*
 * Splits the score's bytes into lines of at most LINE_LIMIT characters and remembers where they
 * stood in the file. Bytes come from a block buffer that refill replaces once it is used up, and
 * read_line_text leaves next_line and next_column ready for the call after it. Dropped carriage
 * returns are recorded so that column_of can still give file columns, and restart_at goes back to
 * an earlier byte offset.
 */
#include "score/line_reader.h"

#include <algorithm>
#include <limits>

namespace tinkra {

namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kEndOfText = '\x1a';

// Refills the block buffer. False when nothing more could be had: then either
// text_ended is set or the read failed.
bool refill(ScoreReader& reader, bool& failed) {
  // The old length must be added before it is cleared, so that block_offset stays the file
  // position of block[0].
  reader.block_offset += reader.block_len;
  reader.block_pos = 0;
  reader.block_len = 0;
  std::ptrdiff_t n = reader.source->read(reader.block, sizeof(reader.block));
  if (n < 0) {
    failed = true;
    return false;
  }
  if (n == 0) {
    reader.text_ended = true;
    return false;
  }
  reader.block_len = static_cast<std::size_t>(n);
  return true;
}

// Counts one carriage return dropped before the `stored`-th character.
void drop_return(ScoreReader& reader, std::size_t stored) {
  auto before = static_cast<std::uint32_t>(stored);
  std::size_t& places = reader.dropped_places;
  std::uint64_t total = places == 0 ? 0 : reader.dropped_returns[places - 1].total;
  if (places == 0 || reader.dropped_returns[places - 1].before != before) {
    // Totals run on along the line, so the last record at or before a place already holds the
    // whole count.
    reader.dropped_returns[places++] = {before, total + 1};
  } else {
    reader.dropped_returns[places - 1].total = total + 1;
  }
}

}  // namespace

LineRead read_line_text(ScoreReader& reader) {
  char* out = reader.line_buffer;
  std::size_t stored = 0;
  bool failed = false;
  reader.file_line = reader.next_line;
  reader.first_column = reader.next_column;
  reader.dropped_places = 0;
  reader.line_offset = reader.block_offset + reader.block_pos;
  while (stored < LINE_LIMIT && !reader.text_ended) {
    if (reader.block_pos == reader.block_len && !refill(reader, failed)) break;
    char c = reader.block[reader.block_pos++];
    if (c == kCarriageReturn) {
      drop_return(reader, stored);
      continue;
    }
    if (c == kEndOfText) {
      reader.text_ended = true;
      break;
    }
    out[stored++] = c;
    if (c == '\n') break;
  }
  out[stored] = '\0';
  reader.line_length = stored;
  if (stored > 0 && out[stored - 1] == '\n') {
    if (reader.next_line < std::numeric_limits<std::int32_t>::max()) ++reader.next_line;
    reader.next_column = 1;
  } else {
    // The line goes on in the next piece: 998 characters from column 1, with no returns among
    // them, make that piece start at column 999.
    reader.next_column = column_of(reader, out + stored);
  }
  // Characters gathered before a failed read are still delivered as a line; the other two results
  // need an empty buffer. A blank line is not empty, as it holds its line feed.
  if (stored > 0) return LineRead::line;
  return failed ? LineRead::failed : LineRead::end_of_text;
}

bool restart_at(ScoreReader& reader, std::uint64_t offset, std::int32_t line) {
  if (!reader.source->rewind()) return false;
  reader.block_offset = 0;
  reader.block_pos = 0;
  reader.block_len = 0;
  reader.text_ended = false;
  bool failed = false;
  // Whole blocks before the offset are read and dropped.
  while (reader.block_offset + reader.block_len <= offset) {
    if (!refill(reader, failed)) {
      if (failed) return false;
      break;
    }
  }
  reader.block_pos = static_cast<std::size_t>(
      std::min<std::uint64_t>(offset - reader.block_offset, reader.block_len));
  // Meeting the end of the source while skipping sets this flag, and the next read must find the
  // end for itself.
  reader.text_ended = false;
  reader.next_line = line;
  reader.next_column = 1;
  return true;
}

std::int32_t column_of(const ScoreReader& reader, const char* position) {
  auto index = static_cast<std::uint32_t>(position - reader.line_buffer);
  const auto* first = reader.dropped_returns.data();
  const auto* last = first + reader.dropped_places;
  // The returns dropped at or before `index` stand before it in the file.
  const auto* after = std::upper_bound(
      first, last, index,
      [](std::uint32_t i, const ScoreReader::DroppedReturns& d) { return i < d.before; });
  // With A, two returns and B, the one record is {1, 2}: A at index 0 gets column 1, and B at
  // index 1 gets 1 + 1 + 2 = 4.
  const std::uint64_t returns = after == first ? 0 : (after - 1)->total;
  // A column past the largest number a message carries stays at it.
  const std::uint64_t column =
      static_cast<std::uint64_t>(reader.first_column) + index + returns;
  constexpr auto kMost = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
  return static_cast<std::int32_t>(std::min(column, kMost));
}

bool is_cut(const ScoreReader& reader) {
  // A full buffer that ends in a line feed is a whole line of exactly LINE_LIMIT characters, not a
  // piece.
  return reader.line_length == LINE_LIMIT &&
         reader.line_buffer[LINE_LIMIT - 1] != '\n';
}

}  // namespace tinkra
