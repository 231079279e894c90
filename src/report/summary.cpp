#include "report/summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tinkra {

namespace {

std::string count_of(std::uint32_t n, const char* thing) {
  return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

}  // namespace

std::string format_duration(std::uint64_t samples, std::uint32_t rate) {
  const std::uint64_t tenths = rate == 0 ? 0 : samples * 10 / rate;
  char text[32];
  std::snprintf(text, sizeof text, "%llu:%02llu.%llu",
                static_cast<unsigned long long>(tenths / 600),
                static_cast<unsigned long long>(tenths % 600 / 10),
                static_cast<unsigned long long>(tenths % 10));
  return text;
}

std::string summary_text(const Message& message) {
  const RunSummary& s = message.summary;
  std::string text = format_duration(s.samples, s.rate);
  if (message.id == MessageId::checked) {
    return text + ", " + count_of(s.errors, "error") + ", " +
           count_of(s.warnings, "warning");
  }
  return text + " at " + std::to_string(s.rate) + " Hz, " +
         count_of(s.warnings, "warning");
}

std::string clipping_text(const Message& message) {
  const RunSummary& s = message.summary;
  std::string text = count_of(s.clipped, "sample") + " clipped, first at " +
                     format_duration(s.first_clipped, s.rate);
  if (!s.takes_gain) {
    return text + "; the exact rendering keeps its samples, and --band-limited "
                  "--bits=24 has room for any score";
  }
  // The gain that brings the peak to full scale, rounded to the tenth of a
  // dB below it. A peak at full scale itself clips on the positive side,
  // which stops one step short of it: a tenth of a dB is the least that
  // fits.
  const auto tenths = std::max(
      1L, static_cast<long>(std::ceil(200.0 * std::log10(std::max(s.peak, 1.0)) - 1e-9)));
  char gain[64];
  std::snprintf(gain, sizeof gain, "; --gain=-%ld.%ld dB fits", tenths / 10, tenths % 10);
  return text + gain;
}

std::string detail_of(const Message& message) {
  if (message.id == MessageId::completed || message.id == MessageId::checked) {
    return summary_text(message);
  }
  if (message.id == MessageId::samples_clipped) return clipping_text(message);
  return std::string(message.detail);
}

}  // namespace tinkra
