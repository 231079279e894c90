/*
 * Turns a conversion's messages into console text, either as classic lines or as gnu lines with a
 * progress bar redrawn in place. Both sinks format into a reused string and hand it to the
 * console; bar_shown_ records that a bar must be erased before the next report or when the sink
 * ends.
 */
#include "cli/console_messages.h"

#include <ctime>

namespace tinkra {

namespace {

bool is_closing(const Message& message) {
  return message.id == MessageId::completed || message.id == MessageId::checked;
}

std::int64_t now_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

constexpr std::int64_t kBarIntervalNs = 100'000'000;  // 0.1 s
constexpr int kBarWidth = 40;

}  // namespace

void ConsoleMessages::progress(std::int32_t read_count) {
  if (quiet_ || !progress_lines_) return;
  text_.clear();
  format_.progress(text_, read_count);
  console_.write(text_);
  console_.flush_if_due();
}

void ConsoleMessages::report(const Message& message) {
  if (quiet_ && is_closing(message)) return;
  text_.clear();
  format_.message(text_, message);
  console_.message(text_);
}

GnuMessages::GnuMessages(Console& console, GnuNames names, bool quiet,
                         bool terminal, std::function<double()> fraction_read)
    : console_(console),
      names_(names),
      quiet_(quiet),
      terminal_(terminal),
      fraction_read_(std::move(fraction_read)) {}

GnuMessages::~GnuMessages() { clear_bar(); }

void GnuMessages::progress(std::int32_t) {
  if (quiet_ || !terminal_) return;
  std::int64_t now = now_ns();
  if (now - last_bar_ns_ < kBarIntervalNs) return;
  // Set before the fraction is known, so an unknown one is also asked for at most once per
  // interval.
  last_bar_ns_ = now;
  double fraction = fraction_read_ ? fraction_read_() : -1;
  if (fraction < 0) return;
  // Both casts cut toward zero: 0.256 gives 10 of 40 marks and 25%, so the bar is full only at 1.
  int filled = static_cast<int>(fraction * kBarWidth);
  text_ = "\r[";
  text_.append(static_cast<std::size_t>(filled), '#');
  text_.append(static_cast<std::size_t>(kBarWidth - filled), ' ');
  text_ += "] ";
  text_ += std::to_string(static_cast<int>(fraction * 100));
  text_ += '%';
  console_.write(text_);
  console_.flush();
  bar_shown_ = true;
}

void GnuMessages::report(const Message& message) {
  if (quiet_ && is_closing(message)) return;
  clear_bar();
  text_.clear();
  // The bar's clearing goes out with the line that takes its place.
  append_gnu(text_, message, names_);
  console_.message(text_);
}

void GnuMessages::clear_bar() {
  if (!bar_shown_) return;
  // Not flushed here: the bytes wait in the console's buffer, so the console must outlive this
  // sink, whose destructor may still write them.
  console_.write("\r\x1b[K");
  bar_shown_ = false;
}

}  // namespace tinkra
