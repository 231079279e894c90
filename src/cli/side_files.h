#pragma once
// The files a run writes beside its sound: the MIDI file (--midi) and the
// note events (--events), both made from the note events of the reading
// that writes the sound, so they hold the same notes up to the same end.
// They are opened before the score is read and take their names together
// with the sound file and the stems; events for standard output go out
// once every file is in place.

#include <memory>
#include <vector>

#include "cli/output_file.h"
#include "engine/convert.h"
#include "engine/note_export.h"

namespace tinkra {

class Console;
struct CommandLine;

struct SideFiles {
  std::unique_ptr<OutputFile> midi;
  std::unique_ptr<OutputFile> events;  // null for standard output
  NoteList notes;
  std::string standard_events;  // the lines for standard output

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
void write_standard_events(Console& console, const SideFiles& side);

}  // namespace tinkra
