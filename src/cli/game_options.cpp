/*
 * Turns the text of the loop, fade and loop-point options into values on the command line, and
 * ends the run with the accepted form when a text does not fit. Each function in the table judges
 * its own value alone. check_game_options() judges combinations, so it must run after the options
 * have been applied, whatever their order. It reads loops other than 0 and fade_ms of 0 or more as
 * given.
 */
#include "cli/game_options.h"

#include <array>

#include "cli/command_line.h"
#include "cli/fatal.h"
#include "engine/convert.h"

namespace tinkra {

namespace {

[[noreturn]] void bad_value(Console& console, std::string_view word,
                            std::string_view accepted) {
  fatal_exit(console, MessageId::bad_option_value, word, accepted);
}

// A whole number from 1 to `most`, or 0 when it is not one.
std::uint32_t whole_number(std::string_view value, std::uint32_t most) {
  std::uint64_t n = 0;
  // Ten digits hold INT32_MAX and cannot overflow 64 bits; longer text is refused even when it is
  // only leading zeros.
  if (value.empty() || value.size() > 10) return 0;
  for (char c : value) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n <= most ? static_cast<std::uint32_t>(n) : 0;
}

// Seconds with up to three decimals ("2", "2.5", "0.125"), as
// milliseconds; -1 when the text is none.
std::int64_t milliseconds(std::string_view value) {
  const std::size_t dot = value.find('.');
  const std::string_view whole = value.substr(0, dot);
  const std::string_view part =
      dot == std::string_view::npos ? std::string_view{} : value.substr(dot + 1);
  // One side of the dot may be empty, so ".5" and "5." pass but "." does not.
  if ((whole.empty() && part.empty()) || whole.size() > 6 || part.size() > 3) return -1;
  std::int64_t ms = 0;
  for (char c : whole) {
    if (c < '0' || c > '9') return -1;
    ms = ms * 10 + (c - '0');
  }
  // Missing decimals count as zeros, so the result is always in thousandths: "2.5" goes 2, 25,
  // 250, 2500. A second dot lands in `part` and fails as a non-digit.
  for (std::size_t i = 0; i < 3; ++i) {
    const char c = i < part.size() ? part[i] : '0';
    if (c < '0' || c > '9') return -1;
    ms = ms * 10 + (c - '0');
  }
  return ms;
}

constexpr std::array<LongOption, 4> kGameOptions = {{
    {"loop-from", Value::required,
     [](CommandLine& line, std::string_view word, std::string_view value,
        Console& console) {
       // This bound lets the cast to a signed line number keep its value.
       const std::uint32_t n = whole_number(value, INT32_MAX);
       if (n == 0) bad_value(console, word, "a line of the score, from 1");
       line.loop_from = static_cast<std::int32_t>(n);
     }},
    {"loops", Value::required,
     [](CommandLine& line, std::string_view word, std::string_view value,
        Console& console) {
       const std::uint32_t n = whole_number(value, MAX_LOOPS);
       if (n == 0) bad_value(console, word, "the loop's passes in all, 1 to 1000");
       line.loops = n;
     }},
    {"fade", Value::required,
     [](CommandLine& line, std::string_view word, std::string_view value,
        Console& console) {
       const std::int64_t ms = milliseconds(value);
       if (ms < 0 || ms > MAX_FADE_MS) {
         bad_value(console, word, "seconds from 0 to 600, as 5 or 2.5 (three decimals at most)");
       }
       line.fade_ms = ms;
     }},
    {"loop-points", Value::none,
     [](CommandLine& line, std::string_view, std::string_view, Console&) {
       line.loop_points = true;
     }},
}};

}  // namespace

// The span views a static table, so it stays valid for the whole run.
std::span<const LongOption> game_options() { return kGameOptions; }

void check_game_options(const CommandLine& line, Console& console) {
  if (line.loop_points && line.loops != 0) {
    bad_value(console, "--loop-points",
              "the file holds one pass of the loop, which its player repeats; --loops goes without it");
  }
  // A fade of 0 counts as given and is refused here too.
  if (line.loop_points && line.fade_ms >= 0) {
    bad_value(console, "--loop-points",
              "the file holds one pass of the loop, which its player repeats; --fade goes without it");
  }
}

}  // namespace tinkra
