#pragma once
// --watch: the score converted again each time it is saved. Editors save
// by writing the file in place or by renaming a new file over it, so the
// score's directory is watched for either, under the score's name.

#include <functional>

namespace tinkra {

class Console;
struct CommandLine;

// Runs `run` (one conversion, its status back) now and again after every
// save of the score, until a terminating signal ends the process; a run
// that does not complete says that the output was left as it was. Returns
// 1 only when the directory cannot be watched.
int watch_score(const CommandLine& line, Console& console,
                const std::function<int()>& run);

}  // namespace tinkra
