#pragma once
// What the server knows of a document: the same check as `tinkra --check
// --diagnostics=gnu` over its text (every message of the score, with the gnu
// form's text), the note events of that reading, and renderings of it to
// WAVE bytes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/messages.h"
#include "engine/convert.h"
#include "engine/note_event.h"

namespace tinkra::lsp {

struct ScoreMessage {
  MessageId id;
  MessageKind kind;
  std::int32_t line = 0;    // from 1
  std::int32_t column = 0;  // in bytes, from 1
  std::string command;      // as written
  std::string text;         // the gnu form's text after the kind
};

struct Analysis {
  std::vector<ScoreMessage> messages;
  std::vector<NoteEvent> notes;  // in the order their voices moved on
  std::uint32_t rate = 0;
  std::uint32_t samples = 0;  // the length of the whole score
  std::uint32_t errors = 0;
  // A failure that is no message of the score (memory ran out, say).
  std::string failure;
};

// The run-time options the editor asked for; the check reports what a
// conversion with them would.
struct ScoreOptions {
  std::uint32_t sample_rate = 22050;
  bool tempo_adjust = false;
};

Analysis analyse(std::string_view text, const ScoreOptions& options);

// Seconds of a count of samples, as "0:01.250".
std::string clock_text(std::uint64_t samples, std::uint32_t rate);

struct Rendering {
  bool ok = false;
  std::string problem;  // when not ok: the first error's text, or a failure
  std::vector<std::uint8_t> wave;  // a whole WAVE file
  std::uint32_t first_sample = 0;  // where in the score the file starts
  std::uint32_t samples = 0;       // in the file
  std::uint32_t rate = 0;
};

// The score from sample `from` on, as a WAVE file of the default rendering.
Rendering render(std::string_view text, const ScoreOptions& options,
                 std::uint32_t from);

}  // namespace tinkra::lsp
