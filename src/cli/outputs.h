#pragma once
// One output of a run: a format (the sound in its format, a stem's WAVE
// stream, a file made of the notes) and a target (a file by its name,
// or standard output for -). A file is written to its temporary beside the
// name (output_file.h); an output alone takes its name as its writing
// finishes, and a held one takes it later, together with the others of its
// run (commit_set.h). The sound and the stems take the conversion's bytes
// through sink(), or its frames through frames() when a sink of the
// format's own (formats/output_formats.h) encodes them; the files made of
// the notes are written from them once the reading is done.

#include <cstddef>
#include <memory>
#include <string>

#include "cli/background_sink.h"
#include "cli/command_line.h"
#include "cli/file_failure.h"
#include "cli/run_messages.h"
#include "common/byte_io.h"
#include "formats/output_formats.h"

namespace tinkra {

class Crew;
class GatheringSink;
class OutputFile;
class FrameSink;
class FramesAsBytes;
class FramesFromBytes;

enum class OutputKind : unsigned char { sound, stem, notes };

class Output {
 public:
  // `voice`: a stem's (0 for the first), -1 for the others.
  Output(OutputKind kind, std::string name, Role role, int voice = -1,
         FormatId format = FormatId::wav);
  ~Output();  // an unfinished file is thrown away
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  OutputKind kind() const { return kind_; }
  // The format of its bytes (formats/output_formats.h).
  FormatId format() const { return format_; }
  // Made from the note events once the reading is done, not from frames.
  bool of_notes() const { return output_format(format_).takes == Takes::note_events; }
  int voice() const { return voice_; }
  // As given; STANDARD_STREAM for standard output.
  const std::string& name() const { return name_; }
  // As messages and the same-file guard name it.
  const Role& role() const { return role_; }
  bool to_standard_output() const { return name_ == STANDARD_STREAM; }

  // Makes the temporary file, or takes standard output. False with
  // failure() set; with `files_only`, a name that reaches a device or a FIFO
  // is refused.
  bool open(bool files_only = false);
  // The file takes its name only with the others of its run, at the end.
  void hold();
  // The sound goes as frames through the sink of its format (the row's
  // own, or libsndfile's), which must take `shape`: false when it does not,
  // and encode_failure() says why. The conversion then writes to frames().
  bool encode(const FrameShape& shape);
  const std::string& encode_failure() const { return encode_failure_; }
  // From now on the bytes are written in `blocks`, on a thread of their
  // own; a file that cannot seek, or standard output without an encoder,
  // stays on the caller's thread (a reader that goes away then ends the run
  // by SIGPIPE), in blocks of what a pipe holds (gathering_sink.h).
  // Without a thread to be had, they are written directly.
  void write_in_background(WriteBlocks blocks);
  // While the encoder's thread keeps `crew` waiting, the crew sleeps.
  void rest_while_waiting(Crew* crew);
  // Writes out what waits for the thread, and stops it.
  void finish_writing();

  // Where the bytes go; its finish() commits an output that is not held.
  ByteSink& sink() { return *sink_; }
  // Where an encoding output's frames go; null for the others.
  FrameSink* frames() { return frames_; }
  // Whether the output can take a WAVE file's header last. An encoder's
  // frames need no header, but a run with one reads the score as it reads
  // it for a pipe.
  bool can_rewind() const { return !encoder_ && sink_->can_rewind(); }
  // The temporary file; null for standard output.
  OutputFile* file() { return file_.get(); }
  const OutputFile* file() const { return file_.get(); }
  const FrameSink* encoder() const { return encoder_.get(); }
  // Why open(), a write or the commit failed.
  const FileFailure& failure() const;

 private:
  OutputKind kind_;
  FormatId format_;
  int voice_;
  std::string name_;
  Role role_;
  std::unique_ptr<OutputFile> file_;
  std::unique_ptr<ByteSink> standard_;  // standard output
  std::unique_ptr<ByteSink> held_;      // the file, without its commit
  std::unique_ptr<FrameSink> encoder_;
  std::string encode_failure_;
  // An encoder on the writer's thread: the frames cross as bytes.
  std::unique_ptr<FramesFromBytes> frames_end_;
  std::unique_ptr<BackgroundSink> background_;
  std::unique_ptr<FramesAsBytes> frames_start_;
  FrameSink* frames_ = nullptr;
  std::unique_ptr<GatheringSink> gathering_;
  ByteSink* sink_ = nullptr;
};

}  // namespace tinkra
