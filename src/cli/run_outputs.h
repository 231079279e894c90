#pragma once
// The outputs of a run, listed once from its command line in the order in
// which they are checked, opened and put in place: the sound (a file, or
// standard output for -), the stem of every voice that is not left out,
// the MIDI file (--midi) and the note events (--events, a file or standard
// output). A check has none. Adding an output is one entry in the list and
// its case where the outputs are written.
//
// Each is checked against the score and the others before any is made,
// and opened before the score is read. The sound alone takes its name as
// its writing finishes; with more, every file takes its name at the end,
// all or none, once the stems that stayed silent are thrown away and the
// outputs made of notes are written. Events for standard output go out
// once every file is in place.

#include <memory>
#include <span>
#include <vector>

#include "cli/outputs.h"
#include "engine/convert.h"

namespace tinkra {

class Console;
class NotesOnDisk;
class ScoreFile;

class RunOutputs {
 public:
  explicit RunOutputs(const CommandLine& line);
  ~RunOutputs();
  RunOutputs(const RunOutputs&) = delete;
  RunOutputs& operator=(const RunOutputs&) = delete;

  std::span<const std::unique_ptr<Output>> list() const { return list_; }
  // The sound; null for a check.
  Output* sound() { return list_.empty() ? nullptr : list_.front().get(); }
  // Whether the files take their names together at the end: there is more
  // than the sound.
  bool held() const { return list_.size() > 1; }

  // Stops the run when an output would reach standard output that was
  // closed at the start, or the score, or (with options) another output.
  void refuse_clashes(const ScoreFile& score, bool output_closed, Console& console) const;
  // Opens every output in turn, and the scratch files of the notes; stops
  // the run on a failure, or when the sound's format cannot take its rate
  // and width.
  void open(Console& console);
  // Whether each output written during the reading can seek.
  bool can_rewind();
  // The blocks of the sound and the stems are written on threads of their
  // own (in turn: finish_writing()).
  void write_in_background();
  void finish_writing();
  // What the reading writes besides the sound.
  std::vector<StemOutput> stems();
  NoteSink* notes();

  // After a completed reading: puts every output in place (or stops the
  // run, leaving every name as it was).
  void commit(const ConvertOptions& options, const ConvertResult& result, Console& console);

 private:
  const CommandLine& line_;
  std::vector<std::unique_ptr<Output>> list_;
  std::unique_ptr<NotesOnDisk> notes_;
};

}  // namespace tinkra
