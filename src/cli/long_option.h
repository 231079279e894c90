#pragma once
// How a long option is tabled: its name, whether it takes a value, and what
// it does to the command line.

#include <string_view>

namespace tinkra {

class Console;
struct CommandLine;

// --name, or --name=value, or --name and its value as the next word.
enum class Value { none, required, after_equals_only };

struct LongOption {
  std::string_view name;
  Value value;
  void (*apply)(CommandLine& line, std::string_view word,
                std::string_view value, Console& console);
};

}  // namespace tinkra
