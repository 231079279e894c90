#pragma once
// A Standard MIDI File (type 1) of a conversion's notes: a conductor track
// with the tempo, then a track for each voice that sounds, voice k on
// channel k + 1 (never the drum channel 10), with the square lead's program.
//
// When the voices never play at different tempos at the same time, the file
// carries their tempo map, so a quarter note of the score is a quarter note
// of the file and bars line up in a sequencer. Otherwise (or for a tempo
// slower than a MIDI tempo can be) the notes sit at their times under a
// fixed 120 quarter notes a minute, and `fixed_tempo_reason` says why.
// Either way every note starts and ends within half a MIDI tick of its
// time in the WAVE file, which is at most 0.5 ms.

#include <cstdint>
#include <string>

#include "common/byte_io.h"
#include "formats/format_sinks.h"
#include "formats/note_event.h"
#include "formats/note_export.h"
#include "tone/channel.h"

namespace tinkra {

struct MidiFile {
  enum class Outcome { written, track_too_long, write_failed };
  Outcome outcome = Outcome::written;
  // For track_too_long: the voice (0..5) whose track would pass the 4 GiB
  // that a track's length can count; -1 for the conductor track.
  int long_track = 0;
  std::string fixed_tempo_reason;  // empty when the file keeps the tempo map
};

// `notes` hold every note event of the reading, rests included (they carry
// their voice's tempo too); `voices` are the voices that sound (bit k for
// voice k). The file ends with the shape's end sample, and its loop points
// are the markers "loopStart" and "loopEnd" in the conductor track. A fade
// is a fall of every channel's volume (controller 7) from 127 to 0 in a
// straight line, as the sound's gain falls. The file goes to
// `out` as it is made, each track read from the store twice (once to count
// its length, once to write it); every length is counted before the first
// byte goes out, so a track too long for its length leaves `out` untouched.
MidiFile write_midi_file(NoteStore& notes, std::uint8_t voices, const NoteFileShape& shape,
                         const TimingBase& timing, ByteSink& out);

// The same as the format table's writer of the MIDI file: of the voices
// that sounded, a track too long as too_large, the fixed tempo's reason as
// a warning.
NoteFileResult write_midi_notes(NoteStore& notes, const NoteFileShape& shape, ByteSink& out);

}  // namespace tinkra
