/*
 * Runs conversions wholly in memory and gathers what they leave behind. Each convert_text call
 * runs over a fresh source, sink and message capture, and copies the outcome into a result that
 * outlives them. Harness instead keeps one Conversion alive, so that a test can step it line by
 * line and look at its voices and channels in between.
 */
#include "support/memory_io.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/conversion.h"

namespace tinkra::testing {

namespace {

ConvertOptions options_for(std::uint32_t sample_rate, bool tempo_adjust,
                           Rendering rendering = Rendering::exact) {
  ConvertOptions options;
  options.sample_rate = sample_rate;
  options.tempo_adjust = tempo_adjust;
  options.rendering = rendering;
  return options;
}

}  // namespace

// conv is declared last in the struct, so messages and source already exist when they are passed
// to it.
Harness::Harness(const std::string& score, std::uint32_t sample_rate,
                 bool tempo_adjust)
    : source(score),
      conv(std::make_unique<Conversion>(options_for(sample_rate, tempo_adjust),
                                        source, messages)) {}

// Defined here because the header only declares Conversion, and the unique_ptr needs the complete
// type to delete it.
Harness::~Harness() = default;

Channel& Harness::channel(int i) { return conv->tone.channels[i]; }

Voice& Harness::voice(int i) { return conv->voices[i]; }

bool Harness::next_line() { return read_line(*conv); }

ConversionResult convert_text(const std::string& score,
                              const ConvertOptions& options) {
  CapturedMessages messages;
  MemorySource source(score);
  MemorySink sink;
  ConvertResult r = convert(options, source, sink, messages);
  ConversionResult result;
  result.completed = r.completed;
  result.sample_count = r.sample_count;
  result.console = messages.console;
  result.gnu = messages.gnu;
  result.messages = messages.records;
  result.file = sink.bytes();
  return result;
}

ConversionResult convert_text(const std::string& score,
                              std::uint32_t sample_rate, bool tempo_adjust,
                              Rendering rendering) {
  return convert_text(score, options_for(sample_rate, tempo_adjust, rendering));
}

std::string messages_of(const std::string& console) {
  std::string out;
  std::size_t pos = 0;
  const std::string progress = "Now reading lines #";
  while (pos < console.size()) {
    if (console.compare(pos, progress.size(), progress) == 0) {
      // With "Now reading lines #12" at position 0, the newline is found at 21; the sequence is
      // five characters long, so copying resumes at 26.
      std::size_t end = console.find("\n\x1b[1A", pos);
      pos = end + 5;
      continue;
    }
    out += console[pos++];
  }
  return out;
}

}  // namespace tinkra::testing
