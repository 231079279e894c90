#pragma once
// In-memory score sources, WAVE sinks and message sinks, and whole
// conversions over them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/fatal.h"
#include "common/byte_io.h"
#include "common/messages.h"
#include "report/classic_format.h"
#include "engine/convert.h"
#include "report/gnu_format.h"
#include "engine/playback.h"
#include "score/voice.h"
#include "tone/channel.h"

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
  bool rewind() override {
    pos_ = 0;
    return true;
  }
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
// With `seekable` false it is a pipe: rewind fails.
class MemorySink : public ByteSink {
 public:
  explicit MemorySink(int fail_after = -1, bool seekable = true)
      : fail_after_(fail_after), seekable_(seekable) {}
  bool write(const void* data, std::size_t size) override;
  bool rewind() override {
    pos_ = 0;
    return seekable_;
  }
  bool can_rewind() const override { return seekable_; }
  bool finish() override {
    finished_ = true;
    return true;
  }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  const std::vector<std::size_t>& write_sizes() const { return sizes_; }
  bool finished() const { return finished_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::vector<std::size_t> sizes_;
  std::size_t pos_ = 0;
  int fail_after_;
  bool seekable_;
  bool finished_ = false;
};

// The default console's bytes of every message, and the records themselves
// (their views copied).
class CapturedMessages : public MessageSink {
 public:
  struct Record {
    MessageId id;
    std::string command;
    std::string subject;
    std::int32_t line;
    std::int32_t column;
    int voice;
  };
  void progress(std::int32_t read_count) override {
    format_.progress(console, read_count);
  }
  void report(const Message& m) override {
    format_.message(console, m);
    append_gnu(gnu, m, {"song.mml", "song.WAV"});
    records.push_back({m.id, std::string(m.command), std::string(m.subject),
                       m.line, m.column, m.voice});
  }

  std::string console;
  std::string gnu;  // the same messages in the gnu form
  std::vector<Record> records;

 private:
  ClassicFormat format_;
};

struct ConversionResult {
  std::string console;              // every byte the default console shows
  std::string gnu;                  // the messages in the gnu form
  std::vector<std::uint8_t> file;   // the WAVE file as the sink holds it
  bool completed = false;
  std::uint32_t sample_count = 0;
  std::vector<CapturedMessages::Record> messages;

  // The sample bytes behind the 44-byte header.
  std::vector<std::uint8_t> samples() const {
    return file.size() < 44 ? std::vector<std::uint8_t>{}
                            : std::vector<std::uint8_t>(file.begin() + 44,
                                                        file.end());
  }
};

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
