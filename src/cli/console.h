#pragma once
// The one console sink: every byte the program prints goes through a Console,
// in order, to its descriptor (the standard output, or standard error for
// the messages of the new modes). A test builds a capturing Console and
// compares the bytes.
//
// The default console is buffered and writes bytes exactly as they come.
// On standard error in the modes with options every message is a whole
// line and goes out in one write of its own, so that the lines of runs that
// share a log or a pipe never break into each other, and a run that a
// signal ends leaves only whole lines behind.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/printable.h"

namespace tinkra {

class Console {
 public:
  // Writes to the file descriptor `fd` (1 for the standard output, 2 for
  // standard error).
  explicit Console(int fd);
  // Keeps everything in memory; read it back with captured().
  Console();
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  void put(char c) {
    if (fill_ == sizeof(buffer_)) flush();
    buffer_[fill_++] = c;
  }
  void write(std::string_view text);
  // One whole message: on a console of whole messages, with a line end if
  // its text has none, written out at once together with anything still
  // held; elsewhere the same as write().
  void message(std::string_view text);
  void flush();
  // Flushes when the last flush is long enough ago that a person watching the
  // progress line would notice; cheap enough to call once per score line.
  void flush_if_due();

  // How the messages written here print names: as given on the default
  // console, printable wherever messages go to standard error.
  NameStyle name_style() const { return name_style_; }
  void set_name_style(NameStyle style) { name_style_ = style; }
  bool whole_messages() const { return whole_messages_; }
  void set_whole_messages(bool whole) { whole_messages_ = whole; }

  const std::string& captured() {
    flush();
    return captured_;
  }

 private:
  void emit(const char* data, std::size_t size);

  int fd_;
  std::size_t fill_ = 0;
  std::int64_t last_flush_ns_ = 0;
  NameStyle name_style_ = NameStyle::as_given;
  bool whole_messages_ = false;
  std::string captured_;
  char buffer_[8192];
};

}  // namespace tinkra
