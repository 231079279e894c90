#include "support/memory_io.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "cli/fatal.h"
#include "support/reference_playback.h"
#include "engine/conversion.h"
#include "engine/playback.h"

namespace tinkra::testing {

ssize_t MemorySource::read(char* buffer, std::size_t size) {
  if (fail_after_ >= 0 && reads_ >= fail_after_) return -1;
  ++reads_;
  std::size_t n = std::min({size, chunk_, text_.size() - pos_});
  std::memcpy(buffer, text_.data() + pos_, n);
  pos_ += n;
  return static_cast<ssize_t>(n);
}

bool MemorySink::write(const void* data, std::size_t size) {
  if (fail_after_ >= 0 && static_cast<int>(sizes_.size()) >= fail_after_) {
    return false;
  }
  sizes_.push_back(size);
  if (bytes_.size() < pos_ + size) bytes_.resize(pos_ + size);
  std::memcpy(bytes_.data() + pos_, data, size);
  pos_ += size;
  return true;
}

Harness::Harness(const std::string& score, std::uint32_t sample_rate,
                 bool tempo_adjust)
    : source(score),
      conv(std::make_unique<Conversion>(console, source, sink, sample_rate,
                                        tempo_adjust)) {}

Harness::~Harness() = default;

Channel& Harness::channel(int i) { return conv->tone.channels[i]; }

std::int16_t Harness::next_line() { return read_score_line(*conv); }

ConversionResult convert_text(const std::string& score,
                              std::uint32_t sample_rate, bool tempo_adjust,
                              Loop loop) {
  Console console;
  MemorySource source(score);
  MemorySink sink;
  auto conv = std::make_unique<Conversion>(console, source, sink, sample_rate,
                                           tempo_adjust);
  ConversionResult result;
  try {
    write_wav_header(conv->writer, 0, sample_rate);
    if (loop == Loop::fast) {
      run_playback(*conv);
    } else {
      run_reference_playback(*conv);
    }
    write_wav_header(conv->writer, conv->tone.sample_count, sample_rate);
    console.write("\nCompleted.\n");
    result.completed = true;
  } catch (const FatalStop&) {
  }
  result.sample_count = conv->tone.sample_count;
  conv.reset();  // the writer's thread finishes what was handed to it
  result.console = console.captured();
  result.file = sink.bytes();
  return result;
}

std::string messages_of(const std::string& console) {
  std::string out;
  std::size_t pos = 0;
  const std::string progress = "Now reading lines #";
  while (pos < console.size()) {
    if (console.compare(pos, progress.size(), progress) == 0) {
      std::size_t end = console.find("\n\x1b[1A", pos);
      pos = end + 5;
      continue;
    }
    out += console[pos++];
  }
  return out;
}

}  // namespace tinkra::testing
