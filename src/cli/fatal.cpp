/*
 * Ends a run by throwing FatalStop, after printing the message if one is given; the throw unwinds
 * the stack, so local destructors run before the catcher does.
 */
#include "cli/fatal.h"

#include <string>

#include "cli/console.h"
#include "report/classic_format.h"

namespace tinkra {

void fatal_exit(Console& console, MessageId id, std::string_view subject,
                std::string_view detail) {
  Message message(id);
  message.subject = subject;
  message.detail = detail;
  std::string text;
  append_classic_text(text, message, console.name_style());
  console.message(text);
  throw FatalStop{};
}

void fatal_exit(Console&) { throw FatalStop{}; }

}  // namespace tinkra
