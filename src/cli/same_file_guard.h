#pragma once
// A run never writes over what it reads, nor one of its files over
// another: every name it will write is compared with the score and with the
// others as files (device and inode, links followed), before anything is
// made. A clash stops the run with a message that names both.

#include <string>

namespace tinkra {

class Console;
class ScoreFile;
struct CommandLine;

// The stem of `voice` (0 for the first): "song.WAV" gives "song.3.WAV" for
// the third voice; a name without an extension gets ".3" at its end.
std::string stem_name(const std::string& output, int voice);

// With --stems, --midi or --events: the output, the stem of every voice
// that is not left out, the MIDI file and the events file.
void refuse_clashing_stems(const CommandLine& line, const ScoreFile& score,
                           Console& console);

// Standard output that is the score's own file (1<> or >> on it).
void refuse_output_into_score(const CommandLine& line, const ScoreFile& score,
                              Console& console);

}  // namespace tinkra
