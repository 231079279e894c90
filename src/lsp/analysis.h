#pragma once
// What the server knows of a document: the same check as `tinkra --check
// --diagnostics=gnu` over its text (every message of the score, with the gnu
// form's text), the note events of that reading, and renderings of it to
// WAVE bytes.

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "common/messages.h"
#include "engine/convert.h"
#include "formats/output_formats.h"

namespace tinkra::lsp {

struct ScoreMessage {
  MessageId id;
  MessageKind kind;
  std::int32_t line = 0;    // from 1
  std::int32_t column = 0;  // in bytes, from 1
  std::string command;      // as written
  std::string text;         // the gnu form's text after the kind
};

// A note or rest as the check played it, kept small: a document holds one
// for each note command.
struct PlayedNote {
  std::uint64_t start_sample = 0;
  std::uint32_t samples = 0;  // how long it sounds (at most 2^32 - 1)
  std::int32_t line = 0;      // the command's place, both from 1
  std::int32_t column = 0;
  std::int8_t note = -1;      // entry of the tone period table; -1: a rest
  std::uint8_t volume = 0;
  std::uint8_t voice = 0;
  // Whether it starts at the very tick where its voice's note before it
  // ended (no rest, no gap between them).
  bool follows = false;

  std::uint64_t end_sample() const { return start_sample + samples; }
};

// At most this many of a score's messages are kept; the others are counted.
inline constexpr std::size_t MOST_MESSAGES = 1000;

struct Analysis {
  std::vector<ScoreMessage> messages;  // the first MOST_MESSAGES
  std::uint32_t more_errors = 0;       // and the ones not kept
  std::uint32_t more_warnings = 0;
  std::string first_error;             // "line:column: text", or empty
  // By place in the text. In blocks: a score's millions of notes are never
  // moved to a larger array while they are collected.
  std::deque<PlayedNote> notes;
  std::uint32_t rate = 0;
  std::uint32_t samples = 0;  // the length of the whole score
  std::uint32_t errors = 0;
  // A failure that is no message of the score (memory ran out, say).
  std::string failure;
  bool cancelled = false;  // stopped part way: the rest is incomplete
};

// The run-time options the editor asked for; the check reports what a
// conversion with them would.
struct ScoreOptions {
  std::uint32_t sample_rate = 22050;
  bool tempo_adjust = false;
  // A rendering's two channels, the voices placed as the program's --pan
  // places them: it is then band-limited. A check leaves them aside (the
  // timing is the same).
  bool stereo = false;
  std::array<std::int8_t, 6> pan{};
};

// Stops part way, with `cancelled` set, once `*cancel` is true.
Analysis analyse(std::string_view text, const ScoreOptions& options,
                 const std::atomic<bool>* cancel = nullptr);

// Seconds of a count of samples, as "0:01.250", rounded to `places`
// decimals (1 to 3).
std::string clock_text(std::uint64_t samples, std::uint32_t rate, unsigned places = 3);

struct Rendering {
  bool ok = false;
  std::string problem;  // when not ok: the first error's text, or a failure
  std::vector<std::uint8_t> file;  // the whole file of the format asked for
  std::uint32_t first_sample = 0;  // where in the score the file starts
  std::uint32_t samples = 0;       // in the file
  std::uint32_t rate = 0;
  unsigned channels = 1;
  bool cancelled = false;  // stopped part way: no file
};

// Whether render() makes files of `format`: every format of the table
// (formats/output_formats.h) but those that libsndfile writes.
bool renders(const OutputFormat& format);
// Their names, in the table's order: what the render request's `format`
// takes, and what the server says it renders.
std::vector<std::string> rendered_formats();

// The score from sample `from` on, as a file of `format` (a WAVE file
// unless told) of the default rendering; a file made of the notes is of
// the whole score, and `from` must be 0. Stopped part way, with `cancelled`
// set, once `*cancel` is true.
Rendering render(std::string_view text, const ScoreOptions& options, std::uint32_t from,
                 const std::atomic<bool>* cancel = nullptr,
                 const OutputFormat& format = output_format(FormatId::wav));

}  // namespace tinkra::lsp
