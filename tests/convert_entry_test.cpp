// What convert() does with what its caller hands it: options out of range,
// a source or a sink that throws, a score that reads differently the second
// time, a check that has to stop.

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/convert.h"
#include "support/memory_io.h"
#include "formats/wave.h"

namespace tinkra::testing {
namespace {

const char* kSong = "T150O5C8,E8\nO4L16CDEFGAB>C\n";

TEST(ConvertEntry, BadOptionsEndInAFailureBeforeAnything) {
  struct Row {
    ConvertOptions options;
    std::string said;
  };
  const auto with = [](auto change) {
    ConvertOptions options;
    change(options);
    return options;
  };
  for (const Row& r : std::vector<Row>{
           {with([](auto& o) { o.sample_rate = 0; }),  // divided by zero
            "bad option sample_rate=0: the rate is 1 to 65535 Hz"},
           {with([](auto& o) { o.sample_rate = 65536; }),
            "bad option sample_rate=65536: the rate is 1 to 65535 Hz"},
           {with([](auto& o) { o.sample_rate = 4000000; }),  // above the clock
            "bad option sample_rate=4000000: the rate is 1 to 65535 Hz"},
           {with([](auto& o) {
              o.rendering = Rendering::band_limited;
              o.bits = 12;
            }),
            "bad option bits=12: the band-limited rendering makes 8, 16 or 24 bits"},
           // A number no rendering of the table has (tests/renderings_test.cpp
           // holds the list's words).
           {with([](auto& o) { o.rendering = static_cast<Rendering>(200); }),
            "bad option rendering=200: " + rendering_values(false)},
           {with([](auto& o) { o.muted_voices = 0x40; }),  // a seventh voice
            "bad option muted_voices=64: bits 0 to 5, one per voice"},
           {with([](auto& o) { o.threads = 9; }),  // more than the slices
            "bad option threads=9: 0 (as many as the machine has) to 8 threads"},
           {with([](auto& o) {
              o.rendering = Rendering::band_limited;
              o.step_phase = static_cast<StepPhase>(3);
            }),
            "bad option step_phase=3: by_rate (0), linear (1) or minimum (2)"},
           {with([](auto& o) { o.step_phase = StepPhase::linear; }),
            "bad option step_phase: only the band-limited rendering has a step"},
           {with([](auto& o) {
              o.check_only = true;
              o.sample_rate = 0;
            }),
            "bad option sample_rate=0: the rate is 1 to 65535 Hz"},
       }) {
    CapturedMessages messages;
    MemorySource source(kSong);
    MemorySink sink;
    ConvertResult result = convert(r.options, source, sink, messages);
    EXPECT_FALSE(result.completed) << r.said;
    EXPECT_EQ(messages.gnu, std::string("tinkra: ") + r.said + "\n");
    EXPECT_EQ(messages.console, std::string("tinkra: ") + r.said + "\n");
    EXPECT_EQ(source.reads(), 0) << r.said;
    EXPECT_TRUE(sink.bytes().empty()) << r.said;
  }
  // What the program allows passes: the exact rendering ignores bits.
  ConvertOptions edge;
  edge.sample_rate = 65535;
  edge.bits = 12;
  edge.muted_voices = 0x3F;
  EXPECT_TRUE(convert_text(kSong, edge).completed);
  edge.sample_rate = 1;
  EXPECT_TRUE(convert_text(kSong, edge).completed);
}

// What a source or a sink throws: 0 bad_alloc, 1 runtime_error, 2 an int.
void throw_kind(int thrown) {
  if (thrown == 0) throw std::bad_alloc();
  if (thrown == 1) throw std::runtime_error("the disk caught fire");
  throw thrown;
}

// Throws at the read numbered `at` (from 0); never with `at` negative.
class ThrowingSource : public MemorySource {
 public:
  ThrowingSource(int at, int thrown, std::string text)
      : MemorySource(std::move(text), 10), at_(at), thrown_(thrown) {}
  ssize_t read(char* buffer, std::size_t size) override {
    if (calls_++ == at_) throw_kind(thrown_);
    return MemorySource::read(buffer, size);
  }

 private:
  int at_, thrown_, calls_ = 0;
};

// Throws at the write numbered `at` (from 0); never with `at` negative.
class ThrowingSink : public MemorySink {
 public:
  ThrowingSink(int at, int thrown) : at_(at), thrown_(thrown) {}
  bool write(const void* data, std::size_t size) override {
    if (calls_++ == at_) throw_kind(thrown_);
    return MemorySink::write(data, size);
  }

 private:
  int at_, thrown_, calls_ = 0;
};

TEST(ConvertEntry, WhatTheSourceOrTheSinkThrowsEndsInAFailure) {
  struct Row {
    bool in_source;  // or in the sink
    int at;          // the read or write that throws
    int thrown;      // as throw_kind takes it
    const char* console;
    const char* gnu;
  };
  // Twenty thousand sixteenths: several buffers of samples.
  const std::string long_song = "L16" + std::string(20000, 'C') + "\n";
  for (const Row& r : std::vector<Row>{
           {true, 0, 0, "\ntinkra: out of memory\n", "tinkra: out of memory\n"},
           {true, 5, 0, "\ntinkra: out of memory\n", "tinkra: out of memory\n"},
           {false, 2, 0, "\ntinkra: out of memory\n", "tinkra: out of memory\n"},
           {false, 0, 1, "\ntinkra: internal error: the disk caught fire\n",
            "tinkra: internal error: the disk caught fire\n"},
           {true, 3, 2, "\ntinkra: internal error: an unknown exception\n",
            "tinkra: internal error: an unknown exception\n"},
       }) {
    SCOPED_TRACE(std::string(r.in_source ? "source " : "sink ") + std::to_string(r.at));
    CapturedMessages messages;
    ThrowingSource source(r.in_source ? r.at : -1, r.thrown, long_song);
    ThrowingSink throwing_sink(r.in_source ? -1 : r.at, r.thrown);
    ConvertResult result = convert(ConvertOptions{}, source, throwing_sink, messages);
    EXPECT_FALSE(result.completed);
    EXPECT_FALSE(throwing_sink.finished());
    EXPECT_TRUE(messages_of(messages.console).ends_with(r.console)) << messages.console;
    EXPECT_EQ(messages.gnu, r.gnu);
  }
}

// Serves `first` until the first rewind, `second` after it: a score that
// changed between the two readings of a WAVE file sent into a pipe.
class ChangingScore : public ByteSource {
 public:
  ChangingScore(std::string first, std::string second)
      : first_(std::move(first)), second_(std::move(second)), now_(first_) {}
  ssize_t read(char* buffer, std::size_t size) override { return now_.read(buffer, size); }
  bool rewind() override {
    now_ = MemorySource(second_);
    return true;
  }

 private:
  std::string first_, second_;
  MemorySource now_;
};

std::uint32_t header_data_size(const std::vector<std::uint8_t>& file) {
  return file[40] | file[41] << 8 | file[42] << 16 | static_cast<std::uint32_t>(file[43]) << 24;
}

TEST(ConvertEntry, ASecondReadingThatDiffersStopsAtTheHeadersCount) {
  struct Row {
    std::string second;
    bool completed;
  };
  const std::string first = "L16" + std::string(64, 'C') + "\n";
  const std::uint32_t first_size = convert_text(first).sample_count;
  for (const Row& r : std::vector<Row>{
           {"L16" + std::string(640, 'C') + "\n", false},  // ten times longer
           {"L16" + std::string(63, 'C') + "\n", false},   // a note shorter
           {"L16" + std::string(64, 'D') + "\n", true},    // other notes, same size
           {"L16" + std::string(63, 'C') + "O9\n", false},  // an error now
       }) {
    SCOPED_TRACE(r.second.substr(0, 8) + "... " + std::to_string(r.second.size()));
    CapturedMessages messages;
    ChangingScore score(first, r.second);
    MemorySink pipe(-1, false);
    ConvertResult result = convert(ConvertOptions{}, score, pipe, messages);
    EXPECT_EQ(result.completed, r.completed);
    const std::vector<std::uint8_t>& file = pipe.bytes();
    ASSERT_GE(file.size(), WAV_HEADER_SIZE);
    const std::uint32_t measured = header_data_size(file);
    EXPECT_EQ(measured, first_size);
    EXPECT_LE(file.size(), WAV_HEADER_SIZE + measured);
    if (r.completed) {
      EXPECT_EQ(file.size(), WAV_HEADER_SIZE + measured);
      continue;
    }
    EXPECT_EQ(messages.records.back().id, MessageId::score_changed);
    EXPECT_TRUE(messages.console.ends_with("\nerror: the score changed while it was read."))
        << messages.console;
    EXPECT_TRUE(messages.gnu.ends_with(
        "song.mml: the score read differently the second time (the size in the "
        "header, sent first, is that of the first reading; leave the score as it "
        "is until the run ends)\n"))
        << messages.gnu;
  }
}

TEST(ConvertEntry, ACheckThatHasToStopCountsItAsAnError) {
  ConvertOptions options;
  options.check_only = true;
  options.sample_rate = 65535;
  // 300 whole notes at tempo 1: 72000 s, past 4 GiB at 65535 Hz.
  ConversionResult r = convert_text("T1L1" + std::string(300, 'C') + "\n", options);
  EXPECT_FALSE(r.completed);
  EXPECT_TRUE(r.gnu.starts_with("song.WAV: the output would pass the 4 GiB limit")) << r.gnu;
  EXPECT_TRUE(r.gnu.ends_with(", 1 error, 0 warnings\n")) << r.gnu;
  EXPECT_TRUE(messages_of(r.console).starts_with("\nerror: WAVE data too large."))
      << r.console;
}

}  // namespace
}  // namespace tinkra::testing
