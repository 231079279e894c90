#pragma once
// What a row of the format table (formats/output_formats.h) makes its files
// with. A format that takes frames is a sink of them (formats/frame_sink.h)
// made over a target: a file, a standard stream, memory or a caller's
// function, each a ByteSink. A format that takes note events writes its
// file from the notes of a whole reading, kept in a NoteStore. Either way
// the format knows only the plain values below, no option and no score.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/byte_io.h"
#include "common/messages.h"
#include "formats/frame_sink.h"
#include "tone/channel.h"

namespace tinkra {

class NoteStore;

// The frames a sink of frames takes: their rate, the width of their
// samples (which the numbers carry in their top bits) and their channels.
struct FrameShape {
  std::uint32_t rate = 22050;
  unsigned bits = 8;
  unsigned channels = 1;
  // The count of frames to come, when it is known before the first (a
  // target that cannot seek then gets a file whose head states it).
  bool frames_known = false;
  std::uint64_t frames = 0;
};

// Makes the sink of a format's frames, its file written to `target`; null,
// with `failure` saying why, when the format cannot take `shape`.
using MakeFrameSink = std::unique_ptr<FrameSink> (*)(ByteSink& target, const FrameShape& shape,
                                                     std::string& failure);

// What a file made of the notes takes of the reading.
struct NoteFileShape {
  TimingBase timing;
  std::uint8_t heard = 0x3F;   // the voices not muted (bit k: voice k)
  std::uint8_t sounding = 0;   // the voices that sounded in the mix
  std::uint64_t end_sample = 0;     // the sound's end: the file ends there too
  std::uint32_t fade_samples = 0;   // a fade to silence before the end; 0: none
  // Loop points: the loop's first sample and the one after it.
  bool loop_points = false;
  std::uint64_t loop_start = 0;
  std::uint64_t loop_end = 0;
};

struct NoteFileResult {
  enum class Outcome : std::uint8_t { written, too_large, write_failed };
  Outcome outcome = Outcome::written;
  // For too_large: the message that says so, and the part of the file that
  // would pass its limit (its detail). Nothing was written then.
  MessageId too_large = MessageId::write_error;
  std::string too_large_part;
  // A warning about the file that was written, and its detail.
  std::optional<MessageId> warning;
  std::string warning_detail;
};

// Writes a format's file of the notes in `notes` (read from their first,
// as often as the format needs) to `out`.
using WriteNoteFile = NoteFileResult (*)(NoteStore& notes, const NoteFileShape& shape,
                                         ByteSink& out);

}  // namespace tinkra
