#pragma once
// What the files made of a conversion's notes (formats/format_sinks.h) take
// of its options and its reading, as the plain values they know.

#include <cstdint>

#include "engine/convert.h"
#include "formats/format_sinks.h"
#include "formats/note_event.h"

namespace tinkra {

class OpenScore;

// The shape of the note files of a reading with `options` whose sound
// ended at `end_sample`, its loop (if it has one) from `loop_start` to
// `loop_end`, in which the voices of `sounding` sounded.
NoteFileShape note_file_shape_of(const ConvertOptions& options, std::uint64_t end_sample,
                                 std::uint64_t loop_start, std::uint64_t loop_end,
                                 std::uint8_t sounding);

// Plays `timing` (opened to time the score, making no sample) to its end,
// each note event to `notes`: false when it stopped before the end.
bool read_notes(OpenScore& timing, NoteSink& notes);

}  // namespace tinkra
