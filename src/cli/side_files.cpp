/*
 * Writes the MIDI file and the note events from notes kept on disk during the reading.
 * open_side_files() opens the outputs and the note store, note() appends each event to its voice's
 * log, and fill_side_files() reads the logs back once the result is known. Events for standard
 * output are only prepared there, and write_standard_events() sends them later. The outputs and
 * the store belong to SideFiles, which has to live until the last of these steps is done.
 */
#include "cli/side_files.h"

#include <cerrno>
#include <string>

#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/descriptor.h"
#include "cli/fatal.h"
#include "cli/run_messages.h"
#include "cli/standard_output.h"
#include "engine/fade.h"
#include "engine/midi_file.h"
#include "report/classic_format.h"

namespace tinkra {

namespace {

std::unique_ptr<OutputFile> open_file(const CommandLine& line, Console& console,
                                      const std::string& name) {
  auto file = std::make_unique<OutputFile>();
  if (!file->open(name)) {
    open_failure(line, console, name, file->failure().error_number, file->failure().what);
  }
  return file;
}

// A note event as its scratch file keeps it; the voice is the file's.
struct NoteRecord {
  // The widest fields come first, so padding falls only at the end: 40 + 12 + 3 bytes, rounded up
  // to 56 where 64-bit integers align to 8. The record is written and read as raw memory by the
  // same process, so its layout needs no fixed byte order.
  std::uint64_t start_tick;
  std::uint64_t end_tick;
  std::uint64_t start_sample;
  std::uint64_t end_sample;
  std::uint64_t order;
  std::int32_t line;
  std::int32_t column;
  std::uint32_t pass;
  std::int8_t note;
  std::uint8_t volume;
  std::uint8_t tempo;
};

}  // namespace

namespace {

// A log with a scratch file of its own that reports failures through a flag owned by NotesOnDisk,
// so it must not outlive that object. As the flag is shared, one failure also stops the other logs
// made from the same store.
class LogOnDisk : public RecordLog {
 public:
  LogOnDisk(int directory, bool& failed) : log_(file_), failed_(failed) {
    if (!file_.open(directory)) failed_ = true;
  }
  void append(const void* data, std::size_t size) override {
    if (!failed_ && !log_.append(data, size)) failed_ = true;
  }
  std::size_t read_at(std::uint64_t at, void* data, std::size_t size) override {
    // Bytes just appended may still wait in the buffer, so they are written out before the file is
    // read. Appending can go on afterwards, because writes go to the file's end whatever offset
    // was read.
    if (failed_ || !log_.flush()) {
      failed_ = true;
      return 0;
    }
    const std::ptrdiff_t n = file_.read_at(data, size, at);
    if (n < 0) failed_ = true;
    return n < 0 ? 0 : static_cast<std::size_t>(n);
  }

 private:
  ScratchFile file_;
  ScratchLog log_;
  bool& failed_;
};

}  // namespace

std::unique_ptr<RecordLog> NotesOnDisk::make_log() {
  // Uses the directory given to open(), so that descriptor must still be open when a log is made.
  return std::make_unique<LogOnDisk>(directory_, failed_);
}

bool NotesOnDisk::open(int directory) {
  directory_ = directory;
  for (int v = 0; v < CHANNEL_COUNT; ++v) {
    const auto k = static_cast<std::size_t>(v);
    files_[k] = std::make_unique<ScratchFile>();
    if (!files_[k]->open(directory)) {
      // Sets errno again from the saved number, since cleanup after the failed open may have
      // changed it.
      errno = files_[k]->last_error();
      return false;
    }
    logs_[k] = std::make_unique<ScratchLog>(*files_[k]);
  }
  return true;
}

void NotesOnDisk::note(const NoteEvent& e) {
  // The running count numbers the notes across all voices: events for voices 0, 2 and 0 get 0, 1
  // and 2. next() hands the number back as `order`, from which the sequence of the calls can be
  // rebuilt out of the separate logs.
  const NoteRecord r{e.start_tick, e.end_tick, e.start_sample, e.end_sample, count_++,
                     e.line,       e.column,   e.pass,         static_cast<std::int8_t>(e.note),
                     e.volume,     e.tempo};
  if (!logs_[static_cast<std::size_t>(e.voice)]->append(&r, sizeof r)) failed_ = true;
}

void NotesOnDisk::rewind(int voice) {
  ScratchLog& log = *logs_[static_cast<std::size_t>(voice)];
  // Without the flush the last notes, still in the buffer, would be missing from the reading.
  // Resetting the position is a separate step, and lets a voice be read more than once.
  if (!log.flush()) failed_ = true;
  log.rewind_reading();
}

bool NotesOnDisk::next(int voice, NoteEvent& e, std::uint64_t& order) {
  NoteRecord r;
  // False means the end of the voice or a failed read alike, so a caller has to ask failed() once
  // it has read everything.
  if (!logs_[static_cast<std::size_t>(voice)]->read(&r, sizeof r)) return false;
  e.voice = voice;
  e.note = r.note;
  e.volume = r.volume;
  e.tempo = r.tempo;
  e.start_tick = r.start_tick;
  e.end_tick = r.end_tick;
  e.start_sample = r.start_sample;
  e.end_sample = r.end_sample;
  e.line = r.line;
  e.column = r.column;
  e.pass = r.pass;
  order = r.order;
  return true;
}

bool NotesOnDisk::failed() const {
  if (failed_) return true;
  // A failed read in next() is recorded only in the log's own flag, so each log is asked as well.
  // A log is null when open() has not reached its voice.
  for (const auto& log : logs_) {
    if (log && log->failed()) return true;
  }
  return false;
}

// Events for standard output count too: they open no output file but still need the stored notes.
bool SideFiles::wanted(const CommandLine& line) const {
  return !line.midi_name.empty() || !line.events_name.empty();
}

void open_side_files(const CommandLine& line, Console& console, SideFiles& side) {
  if (!line.midi_name.empty()) side.midi = open_file(line, console, line.midi_name);
  // For standard output side.events stays null, which later sends fill_side_files() down its other
  // branch.
  if (!line.events_name.empty() && line.events_name != STANDARD_STREAM) {
    side.events = open_file(line, console, line.events_name);
  }
  if (!side.wanted(line)) return;
  // Beside the files made from them, or where temporaries go.
  const int directory = side.midi     ? side.midi->directory()
                        : side.events ? side.events->directory()
                                      : -1;
  side.notes = std::make_unique<NotesOnDisk>();
  if (!side.notes->open(directory)) {
    fatal_exit(console, MessageId::write_error);
  }
}

void fill_side_files(const CommandLine& line, const ConvertOptions& options,
                     const ConvertResult& result, Console& console,
                     SideFiles& side, std::vector<OutputFile*>& files) {
  const TimingBase timing = make_timing_base(options.sample_rate, options.tempo_adjust);
  if (side.midi) {
    MidiShape shape;
    shape.end_sample = result.sample_count;
    if (options.fade_ms > 0) shape.fade_samples = fade_frames(options.fade_ms, options.sample_rate);
    shape.loop_points = options.loop_points;
    shape.loop_start = result.loop_start;
    shape.loop_end = result.loop_end;
    const MidiFile midi =
        write_midi_file(*side.notes, result.sounding_voices, shape, timing, *side.midi);
    // long_track counts voices from 0 and the message from 1, so 2 is reported as voice 3; a
    // negative value stands for the conductor track.
    if (midi.outcome == MidiFile::Outcome::track_too_long) {
      fatal_exit(console, MessageId::midi_track_too_long, line.midi_name,
                 midi.long_track < 0
                     ? std::string("the conductor track")
                     : "the track of voice " + std::to_string(midi.long_track + 1));
    }
    if (!midi.fixed_tempo_reason.empty()) {
      Message warning(MessageId::midi_fixed_tempo);
      warning.subject = line.midi_name;
      warning.detail = midi.fixed_tempo_reason;
      std::string text;
      append_classic_text(text, warning, console.name_style());
      console.message(text);
    }
    // Asked before the outcome of the write: notes cut short by a scratch file error look like a
    // normal end, so the file could be written without complaint and still lack notes.
    if (side.notes->failed()) fatal_exit(console, MessageId::write_error);
    if (midi.outcome == MidiFile::Outcome::write_failed) write_failure(line, console, *side.midi);
    // Only a plain pointer is handed over; `side` keeps ownership.
    files.push_back(side.midi.get());
  }
  if (line.events_name.empty()) return;
  // Keeps the low six bits that are not muted: a muted_voices of 0x05 gives 0x3A.
  const auto heard = static_cast<std::uint8_t>(0x3F & ~options.muted_voices);
  if (side.events) {
    const bool written =
        write_note_events(*side.notes, heard, result.sample_count, timing, *side.events);
    if (side.notes->failed()) fatal_exit(console, MessageId::write_error);
    if (!written) write_failure(line, console, *side.events);
    files.push_back(side.events.get());
  } else {
    // Keeps what write_standard_events() needs, as it receives neither the options nor the result.
    side.standard_events = true;
    side.heard = heard;
    side.end_sample = result.sample_count;
    side.timing = timing;
  }
}

void write_standard_events(Console& console, SideFiles& side) {
  if (!side.standard_events) return;
  StandardOutput out;
  // The store is asked after the writing, because only the reading done there can reveal a failed
  // read.
  if (!write_note_events(*side.notes, side.heard, side.end_sample, side.timing, out) ||
      side.notes->failed()) {
    fatal_exit(console, MessageId::write_error);
  }
}

}  // namespace tinkra
