#pragma once
// The one console sink: every byte the program prints goes through a Console,
// in order, to its descriptor (the standard output, or standard error for
// the messages of the new modes). A test builds a capturing Console and
// compares the bytes.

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
  void flush();
  // Flushes when the last flush is long enough ago that a person watching the
  // progress line would notice; cheap enough to call once per score line.
  void flush_if_due();

  // How the messages written here print names: as given on the default
  // console, printable wherever messages go to standard error.
  NameStyle name_style() const { return name_style_; }
  void set_name_style(NameStyle style) { name_style_ = style; }

  const std::string& captured() {
    flush();
    return captured_;
  }

 private:
  int fd_;
  std::size_t fill_ = 0;
  std::int64_t last_flush_ns_ = 0;
  NameStyle name_style_ = NameStyle::as_given;
  std::string captured_;
  char buffer_[8192];
};

}  // namespace tinkra
