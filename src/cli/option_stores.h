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

// Whether `line` asks for the option: given, with a value that changes
// anything (--gain=0 and --threads=0 ask for nothing).
bool line_asks(const CommandLine& line, const OptionInfo& info);

// The rendering the line asks for.
Rendering line_rendering(const CommandLine& line);

// Stops the run when the line asks for an option that its rendering cannot
// take (--bits without --band-limited), as the table of options says what
// each needs.
void refuse_lacking(const CommandLine& line, Console& console);
// Stops the run when the line asks for two options that the table says do
// not go together, of those named in `among` (separated by spaces).
void refuse_excluded(const CommandLine& line, Console& console, std::string_view among);

}  // namespace tinkra
