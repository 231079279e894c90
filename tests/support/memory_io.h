#pragma once
// In-memory score sources and WAVE sinks, and a whole conversion over them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/console.h"
#include "score/line_reader.h"
#include "cli/fatal.h"
#include "tone/channel.h"
#include "wav/wav_writer.h"

namespace tinkra {
struct Conversion;
}

namespace tinkra::testing {

// Serves `text` in reads of at most `chunk` bytes; after `fail_after` reads
// every read fails (a negative count never fails).
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string text, std::size_t chunk = 1 << 20,
                        int fail_after = -1)
      : text_(std::move(text)), chunk_(chunk), fail_after_(fail_after) {}
  ssize_t read(char* buffer, std::size_t size) override;
  int reads() const { return reads_; }

 private:
  std::string text_;
  std::size_t pos_ = 0;
  std::size_t chunk_;
  int fail_after_;
  int reads_ = 0;
};

// A file in memory: writes land at the write position, rewind moves it back.
// With `fail_after` set, that many writes succeed and the next ones fail.
class MemorySink : public ByteSink {
 public:
  explicit MemorySink(int fail_after = -1) : fail_after_(fail_after) {}
  bool write(const void* data, std::size_t size) override;
  bool rewind() override {
    pos_ = 0;
    return true;
  }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  const std::vector<std::size_t>& write_sizes() const { return sizes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::vector<std::size_t> sizes_;
  std::size_t pos_ = 0;
  int fail_after_;
};

struct ConversionResult {
  std::string console;              // every byte printed
  std::vector<std::uint8_t> file;   // the WAVE file as the sink holds it
  bool completed = false;           // false: stopped through fatal_exit
  std::uint32_t sample_count = 0;

  // The sample bytes behind the 44-byte header.
  std::vector<std::uint8_t> samples() const {
    return file.size() < 44 ? std::vector<std::uint8_t>{}
                            : std::vector<std::uint8_t>(file.begin() + 44,
                                                        file.end());
  }
};

// Runs the conversion of `score` as the run sequence does, from the
// placeholder header to the final header, with the fast playback loop or the
// plain per-sample reference loop.
enum class Loop { fast, reference };
ConversionResult convert_text(const std::string& score,
                              std::uint32_t sample_rate = 22050,
                              bool tempo_adjust = false,
                              Loop loop = Loop::fast);

// A conversion over memory for driving single operations: load a line of
// score text and run commands on it. Errors throw FatalStop.
struct Harness {
  explicit Harness(const std::string& score = "",
                   std::uint32_t sample_rate = 22050, bool tempo_adjust = false);
  ~Harness();
  Conversion& operator*() { return *conv; }
  Channel& channel(int i);
  // Reads the next line of the score as the playback loop would.
  std::int16_t next_line();
  // What the console got, progress lines included.
  const std::string& output() { return console.captured(); }

  Console console;
  MemorySource source;
  MemorySink sink;
  std::unique_ptr<Conversion> conv;
};

// Runs `action`, and returns what it printed if it stopped through fatal_exit,
// or "(no stop)" after what it printed if it returned.
template <typename F>
std::string stop_message(Harness& h, F action);

// The console output of `score` without its progress lines and cursor-up
// sequences: only what the converter said about the score.
std::string messages_of(const std::string& console);

template <typename F>
std::string stop_message(Harness& h, F action) {
  std::size_t before = h.output().size();
  try {
    action();
  } catch (const FatalStop&) {
    return h.output().substr(before);
  }
  return h.output().substr(before) + "(no stop)";
}

}  // namespace tinkra::testing
