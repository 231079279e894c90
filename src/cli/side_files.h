#pragma once
// The files a run writes beside its sound: the MIDI file (--midi) and the
// note events (--events), both made from the note events of the reading
// that writes the sound, so they hold the same notes up to the same end.
// They are opened before the score is read and take their names together
// with the sound file and the stems; events for standard output go out
// once every file is in place. The notes wait on disk until the reading is
// done, and the files are written from there, so that memory stays small
// however long the score plays.

#include <memory>
#include <vector>

#include "cli/output_file.h"
#include "cli/scratch_file.h"
#include "engine/convert.h"
#include "engine/note_export.h"

namespace tinkra {

class Console;
struct CommandLine;

// The note events of the reading, each voice's in a scratch file of its own.
class NotesOnDisk : public NoteStore {
 public:
  // The scratch files go in the directory open at `directory` (-1: $TMPDIR,
  // or /tmp). False with errno set when they cannot be made.
  bool open(int directory);
  // A scratch file of its own; a failure to make it or to write it shows
  // in failed().
  std::unique_ptr<RecordLog> make_log() override;
  void note(const NoteEvent& event) override;
  void rewind(int voice) override;
  bool next(int voice, NoteEvent& event, std::uint64_t& order) override;
  // A write or read of the scratch files failed.
  bool failed() const;

 private:
  std::unique_ptr<ScratchFile> files_[CHANNEL_COUNT];
  std::unique_ptr<ScratchLog> logs_[CHANNEL_COUNT];
  std::uint64_t count_ = 0;
  int directory_ = -1;
  bool failed_ = false;
};

struct SideFiles {
  std::unique_ptr<OutputFile> midi;
  std::unique_ptr<OutputFile> events;  // null for standard output
  std::unique_ptr<NotesOnDisk> notes;
  // For the events on standard output: the voices heard and the sound's end.
  bool standard_events = false;
  std::uint8_t heard = 0;
  std::uint64_t end_sample = 0;
  TimingBase timing{};

  bool wanted(const CommandLine& line) const;
};

// Opens the files that --midi and --events name.
void open_side_files(const CommandLine& line, Console& console, SideFiles& side);

// After a completed reading: writes the files' contents (not yet their
// names), warning when the MIDI file keeps a fixed tempo, and adds them to
// `files`, the set that takes its names together.
void fill_side_files(const CommandLine& line, const ConvertOptions& options,
                     const ConvertResult& result, Console& console,
                     SideFiles& side, std::vector<OutputFile*>& files);

// The events for standard output, once the files are in place.
void write_standard_events(Console& console, SideFiles& side);

}  // namespace tinkra
