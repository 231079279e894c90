#pragma once
// What each option of the table does to the command line, once its value
// is read and checked by the table.

#include <string_view>

#include "engine/option_table.h"

namespace tinkra {

class Console;
struct CommandLine;

// Stores the value of `info`'s option, written as `word` (for a message),
// into `line`; `given` is false for an option whose value may be left out
// and was. False when the command line takes no such option as a value
// word (--version and --lsp stand alone).
bool store_option(CommandLine& line, const OptionInfo& info, std::string_view word,
                  const OptionValue& value, bool given, Console& console);

// Whether the command line stores the option at all.
bool stores_option(const OptionInfo& info);

}  // namespace tinkra
