/*
 * Gathers output in a fixed buffer and passes it through emit(), which writes to a descriptor or,
 * when that is negative, appends to a string in memory. Each emit to a descriptor restarts the
 * interval that flush_if_due() measures.
 */
#include "cli/console.h"

#include <cstring>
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

void Console::message(std::string_view text) {
  if (!whole_messages_) {
    write(text);
    return;
  }
  if (text.empty()) return;
  const bool ended = text.back() == '\n';
  const std::size_t size = text.size() + (ended ? 0 : 1);
  // A 100-byte text without a line end needs 101 free bytes. If they are there, held bytes and
  // message leave in one write_all() call; otherwise the held bytes go first, which keeps the
  // order.
  if (size <= sizeof(buffer_) - fill_) {
    std::memcpy(buffer_ + fill_, text.data(), text.size());
    fill_ += text.size();
    if (!ended) buffer_[fill_++] = '\n';
    flush();
    return;
  }
  flush();
  std::string whole(text);
  if (!ended) whole += '\n';
  emit(whole.data(), whole.size());
}

void Console::flush() {
  emit(buffer_, fill_);
  fill_ = 0;
}

void Console::emit(const char* data, std::size_t size) {
  if (fd_ < 0) {
    captured_.append(data, size);
    return;
  }
  // Nowhere to report a console that cannot be written.
  if (size > 0) write_all(fd_, data, size);
  last_flush_ns_ = monotonic_ns();
}

void Console::flush_if_due() {
  if (fd_ < 0) return;
  if (monotonic_ns() - last_flush_ns_ >= kFlushIntervalNs) flush();
}

}  // namespace tinkra
