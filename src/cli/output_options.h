#pragma once
// How the options of what a run writes beside or instead of a WAVE file: the
// sound file's format, the MIDI file and the note events go together.

namespace tinkra {

class Console;
struct CommandLine;

// Stops the run when these options do not go together or with the others,
// and settles the format: by the output name's ending in the new modes,
// a WAVE file in the default mode.
void check_output_options(CommandLine& line, Console& console);

}  // namespace tinkra
