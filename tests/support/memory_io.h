#pragma once
// The common in-memory score and WAVE file with what the tests look at
// besides, and whole conversions over them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/fatal.h"
#include "common/byte_io.h"
#include "common/memory_io.h"
#include "common/messages.h"
#include "engine/convert.h"
#include "report/captured_messages.h"
#include "engine/playback.h"
#include "score/voice.h"
#include "tone/channel.h"
#include "support/wave_data.h"

namespace tinkra {
struct Conversion;
}

namespace tinkra::testing {

// The common in-memory score over a copy of `text`, in reads of at most
// `most_per_read` bytes, counting its reads; after `good_reads` reads (a
// negative count: never) every read fails. A copy starts at the first byte.
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string text, std::size_t most_per_read = SIZE_MAX,
                        int good_reads = -1)
      : text_(std::move(text)),
        most_(most_per_read),
        good_reads_(good_reads),
        score_(text_.data(), text_.size(), most_) {}
  MemorySource(const MemorySource& other)
      : MemorySource(other.text_, other.most_, other.good_reads_) {}
  MemorySource& operator=(const MemorySource& other) {
    if (this != &other) {
      text_ = other.text_;
      most_ = other.most_;
      good_reads_ = other.good_reads_;
      reads_ = 0;
      score_ = MemoryScore(text_.data(), text_.size(), most_);
    }
    return *this;
  }

  ssize_t read(char* buffer, std::size_t size) override {
    if (good_reads_ >= 0 && reads_ >= good_reads_) return -1;
    ++reads_;
    return score_.read(buffer, size);
  }
  bool rewind() override { return score_.rewind(); }
  // The reads that succeeded.
  int reads() const { return reads_; }

 private:
  std::string text_;
  std::size_t most_;
  int good_reads_;
  int reads_ = 0;
  MemoryScore score_;  // reads text_
};

// The common in-memory file, without a size limit, that keeps the size of
// every write and whether it was finished. After `good_writes` writes (a
// negative count: never) every write fails. With `seekable` false it is a
// pipe: rewind fails.
class MemorySink : public MemoryWave {
 public:
  explicit MemorySink(int good_writes = -1, bool seekable = true)
      : MemoryWave(SIZE_MAX), good_writes_(good_writes), seekable_(seekable) {}
  bool write(const void* data, std::size_t size) override {
    if (good_writes_ >= 0 && sizes_.size() >= static_cast<std::size_t>(good_writes_)) {
      return false;
    }
    sizes_.push_back(size);
    return MemoryWave::write(data, size);
  }
  bool rewind() override { return seekable_ && MemoryWave::rewind(); }
  bool can_rewind() const override { return seekable_; }
  bool finish() override {
    finished_ = true;
    return true;
  }
  const std::vector<std::size_t>& write_sizes() const { return sizes_; }
  bool finished() const { return finished_; }

 private:
  int good_writes_;
  bool seekable_;
  std::vector<std::size_t> sizes_;
  bool finished_ = false;
};

struct ConversionResult {
  std::string console;              // every byte the default console shows
  std::string gnu;                  // the messages in the gnu form
  std::vector<std::uint8_t> file;   // the WAVE file as the sink holds it
  bool completed = false;
  std::uint32_t sample_count = 0;
  std::vector<CapturedMessages::Record> messages;

  // The sample bytes behind the header.
  std::vector<std::uint8_t> samples() const { return wave_data(file); }
};

// The band-limited rendering at `rate`, in `bits`-bit samples.
inline ConvertOptions band_limited(std::uint32_t rate, std::uint8_t bits = 16) {
  ConvertOptions options;
  options.sample_rate = rate;
  options.rendering = Rendering::band_limited;
  options.bits = bits;
  return options;
}

ConversionResult convert_text(const std::string& score,
                              const ConvertOptions& options);
ConversionResult convert_text(const std::string& score,
                              std::uint32_t sample_rate = 22050,
                              bool tempo_adjust = false,
                              Rendering rendering = Rendering::exact);

// A conversion over memory for driving single steps: load a line of score
// text and run commands on it. A stop throws Stopped once its message is
// reported.
struct Harness {
  explicit Harness(const std::string& score = "",
                   std::uint32_t sample_rate = 22050, bool tempo_adjust = false);
  ~Harness();
  Conversion& operator*() { return *conv; }
  Channel& channel(int i);
  Voice& voice(int i);
  // Reads the next line of the score as the playback loop would: false at
  // the end of the score.
  bool next_line();
  // What the console got, progress lines included.
  const std::string& output() { return messages.console; }

  CapturedMessages messages;
  MemorySource source;
  MemorySink sink;
  std::unique_ptr<Conversion> conv;
};

// Runs `action`, and returns what it printed if it stopped, or "(no stop)"
// after what it printed if it returned.
template <typename F>
std::string stop_message(Harness& h, F action) {
  std::size_t before = h.output().size();
  try {
    action();
  } catch (const Stopped&) {
    return h.output().substr(before);
  }
  return h.output().substr(before) + "(no stop)";
}

// The console output of `score` without its progress lines and cursor-up
// sequences: only what the converter said about the score.
std::string messages_of(const std::string& console);

}  // namespace tinkra::testing
