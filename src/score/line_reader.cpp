#include "score/line_reader.h"

#include "cli/console.h"
#include "cli/fatal.h"
#include "score/token.h"
#include "engine/conversion.h"

namespace tinkra {

namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kEndOfText = '\x1a';

// Refills the block buffer. False when nothing more could be had: then either
// text_ended is set or the read failed.
bool refill(ScoreReader& reader, bool& failed) {
  reader.block_pos = 0;
  reader.block_len = 0;
  ssize_t n = reader.source->read(reader.block, sizeof(reader.block));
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
  while (stored < LINE_LIMIT && !reader.text_ended) {
    if (reader.block_pos == reader.block_len && !refill(reader, failed)) break;
    char c = reader.block[reader.block_pos++];
    if (c == kCarriageReturn) continue;
    if (c == kEndOfText) {
      reader.text_ended = true;
      break;
    }
    out[stored++] = c;
    if (c == '\n') break;
  }
  out[stored] = '\0';
  reader.line_length = stored;
  if (stored > 0) return LineRead::line;
  return failed ? LineRead::failed : LineRead::end_of_text;
}

std::int16_t read_score_line(Conversion& conv) {
  ScoreReader& reader = conv.reader;
  Console& console = conv.console;
  reader.line_number = static_cast<std::int32_t>(
      static_cast<std::uint32_t>(reader.line_number) + 1);
  reader.warned_this_line = 0;
  console.write("Now reading lines #");
  console.write_number(reader.line_number);
  console.write("\n\x1b[1A");
  console.flush_if_due();

  switch (read_line_text(reader)) {
    case LineRead::end_of_text:
      return -1;
    case LineRead::failed:
      fatal_exit(console, "\nfile read error.");
    case LineRead::line:
      break;
  }

  auto& channels = conv.tone.channels;
  const char* p = reader.line_buffer;
  for (Channel& ch : channels) {
    ch.cursor = p;
    while (!is_terminator(*p)) ++p;
    if (*p == ',') ++p;
  }
  std::int32_t latest = ENDED_MARK;
  for (const Channel& ch : channels) {
    if (ch.remaining > latest) latest = ch.remaining;
  }
  for (Channel& ch : channels) ch.remaining = latest;
  return 0;
}

}  // namespace tinkra
