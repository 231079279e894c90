#pragma once
// The notes of a conversion for other tools: a JSON line per note, and the
// numbers they share with the MIDI file (the velocity of a volume; the
// note's name, key and frequency are tone/pitch.h's).

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/byte_io.h"
#include "formats/format_sinks.h"
#include "formats/note_event.h"
#include "tone/channel.h"
#include "tone/pitch.h"

namespace tinkra {

// Keeps every note event of a conversion, rests included, in the order
// they come.
class NoteList : public NoteSink {
 public:
  void note(const NoteEvent& event) override { events.push_back(event); }
  std::vector<NoteEvent> events;
};

// A volume 1..15 as a velocity: volume x 127 / 15, rounded (15 is 127,
// 8 is 68, 1 is 8).
std::uint8_t midi_velocity(std::uint8_t volume);
// Seconds of output from the run's start at a tick of the timing base.
double seconds_at(std::uint64_t tick, const TimingBase& timing);

// Whether `event` is a note (not a rest) that starts before `end_sample`,
// the file's end; if so it is cut at the end.
bool note_in_file(NoteEvent& event, std::uint64_t end_sample, const TimingBase& timing);

// The note events of a reading kept for the files made from them, each
// voice's in the order the voice gave them, which is the order of their
// starts; read back from the first as often as a file needs. In memory
// here; the program keeps them on disk, so that its memory does not grow
// with the score.
// Records of one kind, appended and then read back, by as many readers as
// need them: what a file made from the notes keeps while it is made (the
// MIDI file's tempo map), kept where the notes are.
class RecordLog {
 public:
  virtual ~RecordLog() = default;
  virtual void append(const void* data, std::size_t size) = 0;
  // Up to `size` bytes of what was appended, from its byte `at`: the count
  // given, 0 at the end (or after a failure).
  virtual std::size_t read_at(std::uint64_t at, void* data, std::size_t size) = 0;
};

class NoteStore : public NoteSink {
 public:
  // A new, empty log beside the notes.
  virtual std::unique_ptr<RecordLog> make_log() = 0;
  // Starts reading voice `voice`'s events again from its first.
  virtual void rewind(int voice) = 0;
  // The voice's next event, and its place among every event kept (0, 1,
  // ...); false after its last.
  virtual bool next(int voice, NoteEvent& event, std::uint64_t& order) = 0;
};

class MemoryNoteStore : public NoteStore {
 public:
  std::unique_ptr<RecordLog> make_log() override;
  void note(const NoteEvent& event) override;
  void rewind(int voice) override { read_[static_cast<std::size_t>(voice)] = 0; }
  bool next(int voice, NoteEvent& event, std::uint64_t& order) override;

 private:
  struct Kept {
    NoteEvent event;
    std::uint64_t order;
  };
  std::vector<Kept> voices_[CHANNEL_COUNT];
  std::size_t read_[CHANNEL_COUNT] = {};
  std::uint64_t count_ = 0;
};

// The events of the voices in `voices` (bit k for voice k) from a store, in
// the order of their starts; at the same start by voice (`by_voice`) or in
// the order they came in.
class MergedNotes {
 public:
  MergedNotes(NoteStore& store, std::uint8_t voices, bool by_voice);
  bool next(NoteEvent& event);

 private:
  NoteStore& store_;
  bool by_voice_;
  bool has_[CHANNEL_COUNT] = {};
  NoteEvent head_[CHANNEL_COUNT];
  std::uint64_t order_[CHANNEL_COUNT] = {};
};

// Writes note_event_line() of every note of `voices` in the file (ending
// at `end_sample`), sorted by start and then by voice, to `out` in blocks.
// False when a write fails.
bool write_note_events(NoteStore& store, std::uint8_t voices, std::uint64_t end_sample,
                       const TimingBase& timing, ByteSink& out);
// The same as the format table's writer of the note events: the voices
// that are heard, up to the sound's end.
NoteFileResult write_event_notes(NoteStore& store, const NoteFileShape& shape, ByteSink& out);

// One JSON object per note and line, fields in a fixed order (docs/events.md):
// {"voice":1,"line":3,"column":5,"note":"C#5","number":49,"midi":73,
//  "frequency":554.3652,"volume":8,"start":0.500000,"end":0.750000,
//  "start_sample":11025,"end_sample":16538,"pass":1}
std::string note_event_line(const NoteEvent& event, const TimingBase& timing);

}  // namespace tinkra
