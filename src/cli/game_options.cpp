/*
 * Stops the run when two of the loop and fade options exclude each other.
 */
#include "cli/game_options.h"

#include "cli/command_line.h"
#include "cli/option_stores.h"

namespace tinkra {

void check_game_options(const CommandLine& line, Console& console) {
  refuse_excluded(line, console, "loop-points loops fade");
}

}  // namespace tinkra
