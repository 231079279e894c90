/*
 * Gathers output in a fixed buffer and passes it on when the buffer fills, on a flush or at
 * destruction: to the descriptor, or to a string when fd_ is negative.
 */
#include "cli/console.h"

#include <ctime>

#include "cli/descriptor.h"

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

void Console::flush() {
  if (fd_ < 0) {
    captured_.append(buffer_, fill_);
    fill_ = 0;
    return;
  }
  // Nowhere to report a console that cannot be written.
  write_all(fd_, buffer_, fill_);
  fill_ = 0;
  last_flush_ns_ = monotonic_ns();
}

void Console::flush_if_due() {
  if (fd_ < 0) return;
  // last_flush_ns_ counts full-buffer flushes too, so busy output does not cause extra writes
  // here.
  if (monotonic_ns() - last_flush_ns_ >= kFlushIntervalNs) flush();
}

}  // namespace tinkra
