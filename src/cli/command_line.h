#pragma once
// The words of the command line: options, the score name and the WAVE name.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tinkra {

class Console;

inline constexpr std::uint32_t DEFAULT_SAMPLE_RATE = 22050;
// Names up to 257 characters, and room for a terminator.
inline constexpr std::size_t OUTPUT_NAME_SIZE = 258;

enum class Action { convert, show_help, show_version };

struct CommandLine {
  std::uint32_t sample_rate = DEFAULT_SAMPLE_RATE;  // Hz, 1..65535
  bool tempo_adjust = false;                         // /A
  std::string input_name;                            // empty: no name word
  std::string output_name;
  Action action = Action::convert;
};

// Reads every word after the program's own name (words[0]). Prints option
// warnings; stops through fatal_exit on a bad /F value, a bad name or a
// missing name (after the usage text).
CommandLine parse_command_line(std::span<const std::string_view> words,
                               Console& console);

// Takes `word` as the score name and derives the WAVE name from it.
void set_input_name(CommandLine& line, std::string_view word, Console& console);

// The number after /F: blanks and tabs skipped, one optional sign, then the
// decimal digits up to the first other character. The value saturates far
// beyond 65535, so every larger number is refused whatever its length.
std::int64_t parse_frequency(std::string_view text);

void print_usage_text(Console& console);
[[noreturn]] void print_usage(Console& console);

inline constexpr std::string_view VERSION_TEXT = "Tinkra ver.0.02\n";

}  // namespace tinkra
