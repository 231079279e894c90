/*
 * Turns oddities in a line's raw text into findings, working from the reader's buffer for the
 * whole line and from the last voice's cursor for what follows it.
 */
#include "score/text_checks.h"

namespace tinkra {

std::size_t check_line_text(const ScoreReader& reader, bool after_cut,
                            std::array<TextFinding, 2>& findings) {
  std::size_t found = 0;
  const char* line = reader.line_buffer;
  const std::size_t length = reader.line_length;
  if (reader.read_count == 1) {
    std::size_t nuls = 0;
    // The + 1 in the UTF-16 test below allows for an odd length: 2 NULs in 5 bytes pass, 2 in 6 do
    // not.
    for (std::size_t i = 0; i < length; ++i) nuls += line[i] == '\0';
    if (length >= 3 && line[0] == '\xEF' && line[1] == '\xBB' && line[2] == '\xBF') {
      findings[found++] = {MessageId::byte_order_mark, line, -1};
    } else if (nuls > 0 && 2 * nuls + 1 >= length) {
      // Every other byte NUL: text in UTF-16, whose first NUL ends each line.
      findings[found++] = {MessageId::looks_like_utf16, line, -1};
    }
  }
  // The two tests above exclude each other, so two entries are enough.
  if (after_cut) findings[found++] = {MessageId::line_cut, line, -1};
  return found;
}

bool find_seventh_voice(const std::array<Voice, VOICE_COUNT>& voices,
                        TextFinding& finding) {
  const char* p = voices[VOICE_COUNT - 1].cursor;
  while (!is_terminator(*p)) ++p;
  if (*p != ',') return false;
  // Further commas and blanks are skipped: ", , C" reports the C.
  for (const char* q = p + 1; *q != ';' && *q != '\n' && *q != '\0'; ++q) {
    if (*q != ',' && *q != ' ' && *q != '\t') {
      finding = {MessageId::voice_dropped, q, VOICE_COUNT};
      return true;
    }
  }
  return false;
}

}  // namespace tinkra
