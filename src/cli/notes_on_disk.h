#pragma once
// The note events of the reading that writes the sound, for the outputs
// made of them (the MIDI file, the events), which so hold the same notes up
// to the same end. The notes wait on disk until the reading is done, and
// those outputs are written from there, so that memory stays small however
// long the score plays.

#include <memory>

#include "cli/scratch_file.h"
#include "formats/note_export.h"
#include "tone/channel.h"

namespace tinkra {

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

}  // namespace tinkra
