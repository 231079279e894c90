#pragma once
// Warnings and errors about one command of the score, printed with the command
// exactly as written between double quotes.

#include <string_view>

#include "score/token.h"

namespace tinkra {

struct Conversion;

// "warning:<message> \"<command>\"\n"; the first warning after a line read is
// preceded by a line feed so that the progress line stays visible above it.
void report_warning(Conversion& conv, std::string_view message,
                    const Token& token);

// "\nerror:<message> \"<command>\"" with no line end; ends the run.
[[noreturn]] void report_error(Conversion& conv, std::string_view message,
                               const Token& token);

}  // namespace tinkra
