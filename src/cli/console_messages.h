#pragma once
// A conversion's messages on the console, in the default form.

#include <string>

#include "cli/console.h"
#include "common/messages.h"
#include "engine/classic_format.h"

namespace tinkra {

class ConsoleMessages : public MessageSink {
 public:
  explicit ConsoleMessages(Console& console) : console_(console) {}
  void progress(std::int32_t read_count) override;
  void report(const Message& message) override;

 private:
  Console& console_;
  ClassicFormat format_;
  std::string text_;  // reused: no allocation per line once it has grown
};

}  // namespace tinkra
