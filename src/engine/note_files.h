#pragma once
// What the files made of a conversion's notes (formats/midi_file.h) take of
// its options, as the plain values they know.

#include <cstdint>

#include "engine/convert.h"
#include "formats/midi_file.h"

namespace tinkra {

// The shape of the MIDI file of a reading with `options` whose sound ended
// at `end_sample`, its loop (if it has one) from `loop_start` to `loop_end`.
MidiShape midi_shape_of(const ConvertOptions& options, std::uint64_t end_sample,
                        std::uint64_t loop_start, std::uint64_t loop_end);

}  // namespace tinkra
