/*
 * Prints a warning or an error about one command straight to the conversion's console. A warning
 * returns to its caller, while an error hands its closing quote to fatal_exit and does not come
 * back.
 */
#include "score/diagnostics.h"

#include "cli/console.h"
#include "cli/fatal.h"
#include "engine/conversion.h"

namespace tinkra {

namespace {

void write_command(Console& console, const Token& token) {
  // The command is a stretch between two pointers, not a string with its own NUL, so its end must
  // be tested by address.
  for (const char* p = token.start; p != token.end; ++p) console.put(*p);
}

}  // namespace

void report_warning(Conversion& conv, std::string_view message,
                    const Token& token) {
  Console& console = conv.console;
  if (conv.reader.warned_this_line == 0) {
    conv.reader.warned_this_line = 1;
    console.put('\n');
  }
  console.write("warning:");
  console.write(message);
  console.write(" \"");
  write_command(console, token);
  console.write("\"\n");
}

void report_error(Conversion& conv, std::string_view message,
                  const Token& token) {
  Console& console = conv.console;
  console.write("\nerror:");
  console.write(message);
  console.write(" \"");
  write_command(console, token);
  fatal_exit(console, "\"");
}

}  // namespace tinkra
