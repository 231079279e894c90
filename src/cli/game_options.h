#pragma once
// The options for game music: a loop, its passes, a fade, and loop points.

#include <span>

#include "cli/long_option.h"

namespace tinkra {

std::span<const LongOption> game_options();

// Stops the run when the game options do not go together.
void check_game_options(const CommandLine& line, Console& console);

}  // namespace tinkra
