#pragma once
// Messages as the default console shows them, byte for byte: the progress
// line before every line read, warnings and errors with the command between
// double quotes, everything else as its own text.

#include <cstdint>
#include <string>

#include "common/messages.h"
#include "common/printable.h"

namespace tinkra {

class ClassicFormat {
 public:
  // `with_options`: the form as the modes with options show it on standard
  // error. The score's text in a message is printable there, as names are,
  // and the warnings that the default console leaves out are shown too, so
  // that this form and the gnu one give the same warnings.
  explicit ClassicFormat(bool with_options = false) : with_options_(with_options) {}

  // "Now reading lines #N\n\x1b[1A": the cursor goes back up, so the next
  // progress line overwrites it.
  void progress(std::string& out, std::int32_t read_count);
  // Appends the message's text to `out`. The first warning after a progress
  // line starts with a line feed, so the progress line stays visible above
  // it; an error starts on a fresh line and has no line end.
  void message(std::string& out, const Message& message);

 private:
  bool with_options_;
  bool warned_this_line_ = false;
};

// A message's default text with its subject in place of "%s" and its detail
// in place of "%d", both in `style`: either may be a name ("the stem
// song.2.WAV") or text the user typed.
void append_classic_text(std::string& out, const Message& message,
                         NameStyle style = NameStyle::as_given);

}  // namespace tinkra
