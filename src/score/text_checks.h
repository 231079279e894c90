#pragma once
// What reading the score quietly does to its text, found for the extra
// warnings: a byte-order mark or UTF-16 read as commands, a long line cut
// into pieces, a seventh voice never read. None of it changes a sample.

#include <array>
#include <cstddef>

#include "common/messages.h"
#include "score/line_reader.h"
#include "score/voice.h"

namespace tinkra {

struct TextFinding {
  MessageId id = MessageId::line_cut;
  const char* position = nullptr;  // in the reader's line buffer
  int voice = -1;                  // 0..6, -1 for none
};

// The findings about the line just read (at most two, in the order they are
// reported): a byte-order mark or UTF-16 on the first read, and a line that
// continues a cut one (`after_cut`: the read before this one was cut).
// Returns how many were found.
std::size_t check_line_text(const ScoreReader& reader, bool after_cut,
                            std::array<TextFinding, 2>& findings);

// Only six voices play; whatever stands behind the sixth one's comma is
// never read. True, with the first character of that text, when there is
// one.
bool find_seventh_voice(const std::array<Voice, VOICE_COUNT>& voices,
                        TextFinding& finding);

}  // namespace tinkra
