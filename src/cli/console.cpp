#include "cli/console.h"

#include <cerrno>
#include <ctime>
#include <unistd.h>

namespace tinkra {

namespace {

constexpr std::int64_t kFlushIntervalNs = 100'000'000;  // 0.1 s

std::int64_t monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

Console::Console(int fd) : fd_(fd) {}

Console::Console() : fd_(-1) {}

Console::~Console() { flush(); }

void Console::write(std::string_view text) {
  for (char c : text) put(c);
}

void Console::write_number(long value) {
  char digits[24];
  int count = 0;
  // Work on the unsigned magnitude so that the smallest long prints too.
  unsigned long magnitude = value < 0 ? 0UL - static_cast<unsigned long>(value)
                                      : static_cast<unsigned long>(value);
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) put('-');
  while (count > 0) put(digits[--count]);
}

void Console::flush() {
  if (fd_ < 0) {
    captured_.append(buffer_, fill_);
    fill_ = 0;
    return;
  }
  std::size_t done = 0;
  while (done < fill_) {
    ssize_t n = ::write(fd_, buffer_ + done, fill_ - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // nowhere to report a console that cannot be written
    done += static_cast<std::size_t>(n);
  }
  fill_ = 0;
  last_flush_ns_ = monotonic_ns();
}

void Console::flush_if_due() {
  if (fd_ < 0) return;
  if (monotonic_ns() - last_flush_ns_ >= kFlushIntervalNs) flush();
}

}  // namespace tinkra
