#include "score/line_reader.h"

#include <algorithm>

namespace tinkra {

namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kEndOfText = '\x1a';

// Refills the block buffer. False when nothing more could be had: then either
// text_ended is set or the read failed.
bool refill(ScoreReader& reader, bool& failed) {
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

}  // namespace

LineRead read_line_text(ScoreReader& reader) {
  char* out = reader.line_buffer;
  std::size_t stored = 0;
  bool failed = false;
  reader.file_line = reader.next_line;
  reader.first_column = reader.next_column;
  reader.dropped_returns.clear();
  while (stored < LINE_LIMIT && !reader.text_ended) {
    if (reader.block_pos == reader.block_len && !refill(reader, failed)) break;
    char c = reader.block[reader.block_pos++];
    if (c == kCarriageReturn) {
      reader.dropped_returns.push_back(static_cast<std::uint32_t>(stored));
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
    ++reader.next_line;
    reader.next_column = 1;
  } else {
    reader.next_column = column_of(reader, out + stored);
  }
  if (stored > 0) return LineRead::line;
  return failed ? LineRead::failed : LineRead::end_of_text;
}

std::int32_t column_of(const ScoreReader& reader, const char* position) {
  auto index = static_cast<std::uint32_t>(position - reader.line_buffer);
  const auto& returns = reader.dropped_returns;
  auto before = std::upper_bound(returns.begin(), returns.end(), index) -
                returns.begin();
  return reader.first_column + static_cast<std::int32_t>(index) +
         static_cast<std::int32_t>(before);
}

bool is_cut(const ScoreReader& reader) {
  return reader.line_length == LINE_LIMIT &&
         reader.line_buffer[LINE_LIMIT - 1] != '\n';
}

}  // namespace tinkra
