#pragma once
// A run never writes over what it reads, nor one of its outputs over
// another: every name it will write, and standard output where - sends an
// output there, is compared with the score and with the others as files
// (device and inode, links followed), before anything is made. A clash
// stops the run with a message that names both.

#include <string>

namespace tinkra {

class Console;
class ScoreFile;
struct CommandLine;

// The stem of `voice` (0 for the first): "song.WAV" gives "song.3.WAV" for
// the third voice; a name without an extension gets ".3" at its end.
std::string stem_name(const std::string& output, int voice);

// Every output of the run: the sound (a file, or standard output for -),
// the stem of every voice that is not left out, the MIDI file and the
// events (a file, or standard output for -), each compared with the score
// and with the others by what its name opens: names, links, /dev/stdout and
// /proc/self/fd/N all reach the file or pipe they stand for.
void refuse_clashing_outputs(const CommandLine& line, const ScoreFile& score,
                             Console& console);

}  // namespace tinkra
