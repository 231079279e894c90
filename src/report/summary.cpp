#include "report/summary.h"

#include <cstdio>

namespace tinkra {

namespace {

std::string count_of(std::uint32_t n, const char* thing) {
  return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

}  // namespace

std::string format_duration(std::uint32_t samples, std::uint32_t rate) {
  const std::uint64_t tenths = rate == 0 ? 0 : std::uint64_t{samples} * 10 / rate;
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

std::string detail_of(const Message& message) {
  if (message.id == MessageId::completed || message.id == MessageId::checked) {
    return summary_text(message);
  }
  return std::string(message.detail);
}

}  // namespace tinkra
