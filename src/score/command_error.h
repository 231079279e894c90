#pragma once
// How the score's commands report: an error ends the command by throwing,
// a warning goes to a Reporter and the command goes on.

#include "common/messages.h"
#include "score/token.h"

namespace tinkra {

// A command that cannot be carried out: the message and the command (for a
// number too long, the number without its sign).
struct CommandError {
  MessageId id;
  Token token;
};

[[noreturn]] inline void fail(MessageId id, const Token& token) {
  throw CommandError{id, token};
}

class Reporter {
 public:
  virtual ~Reporter() = default;
  virtual void warn(MessageId id, const Token& token) = 0;
};

}  // namespace tinkra
