/*
 * Holds the outputs of one run and takes them from the command line to their final names. The
 * constructor fills the list with the sound first, which `sound()` and `refuse_clashes` rely on.
 * `open` also makes the scratch notes that `notes()` hands to the reading and `commit` later turns
 * into files. `commit` needs the finished result, since the voices that sounded decide which stems
 * stay. Failures end the run inside these methods rather than coming back to the caller.
 */
#include "cli/run_outputs.h"

#include <algorithm>
#include <string>

#include "cli/background_sink.h"
#include "cli/commit_set.h"
#include "cli/console.h"
#include "cli/fatal.h"
#include "cli/notes_on_disk.h"
#include "cli/output_file.h"
#include "cli/same_file_guard.h"
#include "cli/score_file.h"
#include "cli/sound_file.h"
#include "engine/note_files.h"
#include "report/classic_format.h"
#include "tone/channel.h"

namespace tinkra {

namespace {


// For standard output `what` is dropped and the name left empty, so `Role::text()` gives "standard
// output" alone.
Role role_of(std::string what, const std::string& name) {
  if (name == STANDARD_STREAM) return {"standard output", ""};
  return {std::move(what), name};
}

// Writes a file made of the notes through its format's row, warning when
// the format has something to say of the file it wrote.
void write_notes(const CommandLine& line, const ConvertOptions& options,
                 const ConvertResult& result, NotesOnDisk& notes, Output& output,
                 Console& console) {
  // The shape is taken from the result (length, loop, voices that sounded), so this can run only
  // after the reading is complete.
  const NoteFileShape shape = note_file_shape_of(
      options, result.sample_count, result.loop_start, result.loop_end, result.sounding_voices);
  const NoteFileResult written =
      output_format(output.format()).write_notes(notes, shape, output.sink());
  // Tested ahead of the warning, so a file refused for its size ends the run without one.
  if (written.outcome == NoteFileResult::Outcome::too_large) {
    fatal_exit(console, written.too_large, output.name(), written.too_large_part);
  }
  if (written.warning) {
    Message warning(*written.warning);
    warning.subject = output.name();
    warning.detail = written.warning_detail;
    std::string text;
    append_classic_text(text, warning, console.name_style());
    console.message(text);
  }
  // The scratch notes are tested before the output, so their failure gives the plain write error
  // and is not blamed on the output file.
  if (notes.failed()) fatal_exit(console, MessageId::write_error);
  if (written.outcome == NoteFileResult::Outcome::write_failed) {
    // `write_failure` needs an `OutputFile` to name; an output without one gets the general
    // message.
    if (!output.file()) fatal_exit(console, MessageId::write_error);
    write_failure(line, console, *output.file());
  }
}

}  // namespace

RunOutputs::RunOutputs(const CommandLine& line) : line_(line) {
  // The list stays empty for a check, which makes `sound()` null and `refuse_clashes` return at
  // once.
  if (line.check) return;
  auto add = [this](OutputKind kind, const std::string& name, Role role, int voice = -1,
                    FormatId format = FormatId::wav) {
    list_.push_back(std::make_unique<Output>(kind, name, std::move(role), voice, format));
  };
  // Must stay the first entry: `sound()` and `refuse_clashes` take the front of the list for the
  // sound.
  add(OutputKind::sound, line.output_name, role_of("the output", line.output_name), -1,
      line.format);
  // Without `stems` the loop ends before its first turn. A set bit in `silent_voices()` leaves
  // that voice out: with binary 010, voice 1 gets no stem and the others do.
  for (int voice = 0; voice < CHANNEL_COUNT && line.stems; ++voice) {
    // The voices are not known to sound until the score is read, so every
    // voice that is not left out has its stem.
    if ((line.silent_voices() >> voice) & 1) continue;
    const std::string name = stem_name(line.output_name, voice);
    add(OutputKind::stem, name, role_of("the stem", name), voice);
  }
  for (const OutputFormat& format : kOutputFormats) {
    // Names are indexed by format id, not by position in `kOutputFormats`; an empty one means the
    // format was not asked for.
    const std::string& name = line.note_names[static_cast<std::size_t>(format.id)];
    if (name.empty()) continue;
    add(OutputKind::notes, name, role_of("the " + std::string(format.file_text), name), -1,
        format.id);
  }
}

// Defined here because the header only declares `NotesOnDisk`, and `unique_ptr` needs the complete
// type to delete it.
RunOutputs::~RunOutputs() = default;

void RunOutputs::refuse_clashes(const ScoreFile& score, bool output_closed,
                                Console& console) const {
  if (list_.empty()) return;
  if (output_closed && std::any_of(list_.begin(), list_.end(), [](const auto& output) {
        return output->to_standard_output();
      })) {
    fatal_exit(console, MessageId::stream_closed, "output");
  }
  const Output& sound = *list_.front();
  // Standard output is left out because its name is the `-` marker, not a path to compare.
  if (!sound.to_standard_output() && score.is_same_file(sound.name())) {
    fatal_exit(console, MessageId::same_file);
  }
  // The default mode has only the sound, checked above.
  if (line_.messages_to_stderr) refuse_clashing_outputs(line_, list(), score, console);
}

void RunOutputs::open(Console& console) {
  for (const auto& output : list_) {
    if (!output->open()) {
      open_failure(line_, console, output->name(), output->failure().error_number,
                   output->failure().what);
    }
    // Set before anything is written, so that no file takes its name ahead of `commit`; a sound on
    // its own is not held.
    if (held()) output->hold();
  }
  // The notes lie beside the first file made from them, or where
  // temporaries go.
  int directory = -1;
  bool made_of_notes = false;
  for (const auto& output : list_) {
    if (!output->of_notes()) continue;
    if (!made_of_notes && output->file()) directory = output->file()->directory();
    made_of_notes = true;
  }
  if (made_of_notes) {
    notes_ = std::make_unique<NotesOnDisk>();
    if (!notes_->open(directory)) fatal_exit(console, MessageId::write_error);
  }
  Output* mix = sound();
  // Done here, before the reading, so that a rate or width the format cannot take stops the run
  // early.
  if (mix && !written_by_reading(output_format(line_.format))) {
    FrameShape shape;
    shape.rate = line_.sample_rate;
    // Without `band_limited` the width is 8 whatever `bits` says; with it, 0 means 16 and any
    // other value is used as given, so 24 stays 24.
    shape.bits = !line_.band_limited ? 8 : line_.bits == 0 ? 16 : line_.bits;
    if (!mix->encode(shape)) {
      fatal_exit(console, MessageId::sound_file_error, format_text(line_.format),
                 mix->encode_failure());
    }
  }
}

// Outputs made of notes are exempt because `commit` writes them after the reading. An empty list
// gives true.
bool RunOutputs::can_rewind() {
  return std::all_of(list_.begin(), list_.end(), [](const auto& output) {
    return output->of_notes() || output->can_rewind();
  });
}

// Outputs made of notes get no background writing; `commit` fills them itself.
void RunOutputs::write_in_background() {
  for (const auto& output : list_) {
    if (output->kind() == OutputKind::sound) {
      output->write_in_background(kSoundBlocks);
    } else if (output->kind() == OutputKind::stem) {
      output->write_in_background(kStemBlocks);
    }
  }
}

void RunOutputs::finish_writing() {
  for (const auto& output : list_) output->finish_writing();
}

// The sinks still belong to the outputs in `list_`, so the pointers are good only while this
// object lives.
std::vector<StemOutput> RunOutputs::stems() {
  std::vector<StemOutput> stems;
  for (const auto& output : list_) {
    if (output->kind() == OutputKind::stem) stems.push_back({output->voice(), &output->sink()});
  }
  return stems;
}

// Null until `open` has run, and afterwards too when no output is made of notes.
NoteSink* RunOutputs::notes() { return notes_.get(); }

void RunOutputs::commit(const ConvertOptions& options, const ConvertResult& result,
                        Console& console) {
  std::vector<OutputFile*> files;
  // A file of notes for standard output goes out once every file is in
  // place (at most one can go there).
  Output* standard_notes = nullptr;
  for (const auto& output : list_) {
    switch (output->kind()) {
      case OutputKind::sound:
        break;
      case OutputKind::stem:
        // A stem of a voice that never sounded in the mix is thrown away.
        if (((result.sounding_voices >> output->voice()) & 1) == 0) {
          // Asked before `discard()` gives the new file up. With `sounding_voices` at binary 101,
          // voice 1 shifts to 0 and its stem is dropped, while voices 0 and 2 are kept.
          const bool old = output->file()->replaces();
          output->file()->discard();
          if (old) report_old_stem(line_, console, output->name(), output->voice());
          continue;
        }
        break;
      case OutputKind::notes:
        if (output->to_standard_output()) {
          standard_notes = output.get();
          continue;
        }
        // Written before `commit_together`, so a failure here ends the run while the held files
        // still lack their names.
        write_notes(line_, options, result, *notes_, *output, console);
        break;
    }
    if (output->file()) files.push_back(output->file());
  }
  CommitReport report;
  const bool committed = commit_together(files, report);
  // Reported before the outcome is tested, because `write_failure` does not return and the places
  // of the old files would go untold.
  for (const KeptFile& kept : report.kept) {
    report_kept_old(line_, console, *kept.file, kept.where, kept.error_number);
  }
  if (!committed) write_failure(line_, console, *report.failed);
  if (standard_notes) write_notes(line_, options, result, *notes_, *standard_notes, console);
}

}  // namespace tinkra
