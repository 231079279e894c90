#pragma once
// How the options for game music go together: a loop, its passes, a fade,
// and loop points.

namespace tinkra {

class Console;
struct CommandLine;

// Stops the run when the game options do not go together.
void check_game_options(const CommandLine& line, Console& console);

}  // namespace tinkra
