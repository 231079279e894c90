#pragma once
// A conversion's messages on a console, in the default form or one line
// each in the gnu form.

#include <functional>
#include <string>

#include "cli/console.h"
#include "common/messages.h"
#include "report/classic_format.h"
#include "report/gnu_format.h"

namespace tinkra {

class ConsoleMessages : public MessageSink {
 public:
  // `quiet`: no progress lines and no closing line. `progress_lines`: the
  // progress lines, which move the cursor back up, are shown (the default
  // console always shows them; elsewhere only a terminal is given them). On
  // a console of whole messages the form is that of the modes with options,
  // where every message ends its line.
  explicit ConsoleMessages(Console& console, bool quiet = false,
                           bool progress_lines = true)
      : console_(console),
        quiet_(quiet),
        progress_lines_(progress_lines),
        format_(console.whole_messages()) {}
  void progress(std::int32_t read_count) override;
  void report(const Message& message) override;

 private:
  Console& console_;
  bool quiet_;
  bool progress_lines_;
  ClassicFormat format_;
  std::string text_;  // reused: no allocation per line once it has grown
};

class GnuMessages : public MessageSink {
 public:
  // `fraction_read` tells how far the score has been read (0 to 1, or -1
  // when unknown) for the progress bar, drawn only on a terminal.
  GnuMessages(Console& console, GnuNames names, bool quiet, bool terminal,
              std::function<double()> fraction_read);
  ~GnuMessages() override;
  void progress(std::int32_t read_count) override;
  void report(const Message& message) override;

 private:
  void clear_bar();

  Console& console_;
  GnuNames names_;
  bool quiet_;
  bool terminal_;
  std::function<double()> fraction_read_;
  bool bar_shown_ = false;
  std::int64_t last_bar_ns_ = 0;
  std::string text_;
};

}  // namespace tinkra
