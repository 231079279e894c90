#include "cli/game_options.h"

#include "cli/command_line.h"
#include "cli/fatal.h"
#include "engine/convert.h"

namespace tinkra {

namespace {

[[noreturn]] void bad_value(Console& console, std::string_view word,
                            std::string_view accepted) {
  fatal_exit(console, MessageId::bad_option_value, word, accepted);
}

}  // namespace

void check_game_options(const CommandLine& line, Console& console) {
  if (line.loop_points && line.loops != 0) {
    bad_value(console, "--loop-points",
              "the file holds one pass of the loop, which its player repeats; --loops goes without it");
  }
  if (line.loop_points && line.fade_ms >= 0) {
    bad_value(console, "--loop-points",
              "the file holds one pass of the loop, which its player repeats; --fade goes without it");
  }
}

}  // namespace tinkra
