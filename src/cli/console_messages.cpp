#include "cli/console_messages.h"

namespace tinkra {

void ConsoleMessages::progress(std::int32_t read_count) {
  text_.clear();
  format_.progress(text_, read_count);
  console_.write(text_);
  console_.flush_if_due();
}

void ConsoleMessages::report(const Message& message) {
  text_.clear();
  format_.message(text_, message);
  console_.write(text_);
}

}  // namespace tinkra
