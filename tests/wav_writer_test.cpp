// The WAVE file: header bytes, the 8192-byte buffer and its writes.

#include <gtest/gtest.h>

#include <vector>

#include "support/memory_io.h"
#include "engine/conversion.h"
#include "wav/wav_writer.h"
#include "support/reference_playback.h"
#include "engine/playback.h"

namespace tinkra::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The RIFF size of an empty file is 0x24, or 36: the 44 header bytes less the first 8. The rate
// 22050 is 0x5622 and is stored low byte first as 22 56; it appears twice because a mono 8-bit
// sample is one byte, which makes the byte rate equal to the sample rate.
TEST(WavHeader, PlaceholderAt22050HzByteForByte) {
  const Bytes expected = {
      0x52, 0x49, 0x46, 0x46, 0x24, 0x00, 0x00, 0x00, 0x57, 0x41, 0x56,
      0x45, 0x66, 0x6D, 0x74, 0x20, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00,
      0x01, 0x00, 0x22, 0x56, 0x00, 0x00, 0x22, 0x56, 0x00, 0x00, 0x01,
      0x00, 0x08, 0x00, 0x64, 0x61, 0x74, 0x61, 0x00, 0x00, 0x00, 0x00};
  WavHeader h = make_wav_header(0, 22050);
  EXPECT_EQ(Bytes(h.begin(), h.end()), expected);
}

// The RIFF size is the data size plus 36, so one sample gives 37, or 0x25. At MAX_DATA_SIZE the
// sum is exactly FFFFFFFF, the most the 32-bit field can hold.
TEST(WavHeader, RateAndSizeFields) {
  WavHeader fast = make_wav_header(1, 65535);
  EXPECT_EQ(Bytes(fast.begin() + 4, fast.begin() + 8), (Bytes{0x25, 0, 0, 0}));
  EXPECT_EQ(Bytes(fast.begin() + 24, fast.begin() + 32),
            (Bytes{0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0}));
  EXPECT_EQ(Bytes(fast.begin() + 40, fast.end()), (Bytes{1, 0, 0, 0}));
  WavHeader slow = make_wav_header(MAX_DATA_SIZE, 1);
  EXPECT_EQ(Bytes(slow.begin() + 4, slow.begin() + 8),
            (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(Bytes(slow.begin() + 24, slow.begin() + 32),
            (Bytes{1, 0, 0, 0, 1, 0, 0, 0}));
}

// A run of `count` samples of value 7, from placeholder to final header.
struct Written {
  Bytes file;
  // The size of each write that reached the sink, in order.
  std::vector<std::size_t> writes;
};
Written write_run(std::uint32_t count, bool finish = true) {
  Console console;
  MemorySink sink;
  {
    // The inner scope ends the writer before the sink's bytes and write sizes are read.
    WavWriter writer(console, sink);  // written out when it goes
    write_wav_header(writer, 0, 22050);
    for (std::uint32_t i = 0; i < count; ++i) write_sample(writer, 7);
    if (finish) write_wav_header(writer, count, 22050);
  }
  return {sink.bytes(), sink.write_sizes()};
}

// The header shares the first buffer with the samples, so 8192 - 44 = 8148 samples fill it. With
// 8149 there is one byte more: a write of 8192, a flush of 1, then the final header's 44. When the
// data ends on a full buffer, no empty write may appear between the last buffer and the header.
TEST(WavWriter, FileSizesAndWholeBufferWrites) {
  struct Row {
    std::uint32_t samples;
    std::size_t size;
    std::vector<std::size_t> writes;
  };
  for (const Row& r : std::vector<Row>{
           {0, 44, {44, 44}},           // the placeholder goes out at the end
           {1, 45, {45, 44}},
           {8148, 8192, {8192, 44}},    // the first buffer fills in the run
           {8149, 8193, {8192, 1, 44}},
           {8148 + 8192, 16384, {8192, 8192, 44}},
       }) {
    Written w = write_run(r.samples);
    EXPECT_EQ(w.file.size(), r.size) << r.samples;
    EXPECT_EQ(w.writes, r.writes) << r.samples;
    WavHeader h = make_wav_header(r.samples, 22050);
    EXPECT_EQ(Bytes(w.file.begin(), w.file.begin() + 44), Bytes(h.begin(), h.end()));
    // Without samples the last byte belongs to the header.
    if (r.samples > 0) {
      EXPECT_EQ(w.file.back(), 7);
    }
  }
}

// 44 + 8147 is 8191, one byte short of a buffer, so nothing reaches the sink. One more sample
// sends the first buffer out, and its header still gives a data size of 0 because the final one
// was not written.
TEST(WavWriter, AStoppedRunLeavesOnlyWholeBuffersWithThePlaceholder) {
  EXPECT_TRUE(write_run(8147, false).file.empty());
  Written w = write_run(8148, false);
  ASSERT_EQ(w.file.size(), 8192u);
  WavHeader placeholder = make_wav_header(0, 22050);
  EXPECT_EQ(Bytes(w.file.begin(), w.file.begin() + 44),
            Bytes(placeholder.begin(), placeholder.end()));
}

TEST(WavWriter, BlockLongerThanTheBufferIsRefused) {
  Harness h;
  std::vector<std::uint8_t> block(FILEBUF_SIZE + 1);
  EXPECT_EQ(stop_message(h,
                         [&] {
                           begin_buffer(h.conv->writer, block.data(),
                                        static_cast<std::uint16_t>(block.size()));
                         }),
            "\nFILEBUF_SIZE is too short\n");
  // A block of exactly the buffer's size is written straight through.
  std::vector<std::uint8_t> full(FILEBUF_SIZE, 3);
  // This uses the same writer after the refusal. The sink holding exactly FILEBUF_SIZE bytes
  // afterwards also shows that the refused block sent nothing.
  begin_buffer(h.conv->writer, full.data(), FILEBUF_SIZE);
  EXPECT_EQ(h.sink.bytes().size(), FILEBUF_SIZE);
  EXPECT_EQ(h.conv->writer.buffer_fill, 0);
}

TEST(WavWriter, FailedWritesStopTheRun) {
  // Fails at the first buffer during the run, at the flush and at the header.
  for (int fail_after : {0, 1, 2}) {
    Console console;
    MemorySink sink(fail_after);
    MemorySource source("");
    Conversion conv(console, source, sink, 22050, false);
    // 9000 samples overflow the first buffer while the loop runs, so the very first write fails
    // there. 8149 samples make three writes, of 8192, 1 and 44 bytes, so failing after one hits
    // the flush and failing after two hits the header.
    std::uint32_t samples = fail_after == 0 ? 9000 : 8149;
    std::string said;
    try {
      write_wav_header(conv.writer, 0, 22050);
      for (std::uint32_t i = 0; i < samples; ++i) write_sample(conv.writer, 1);
      write_wav_header(conv.writer, samples, 22050);
    } catch (const FatalStop&) {
      said = console.captured();
    }
    // said stays empty when nothing is thrown, so a failed write that goes unnoticed fails here as
    // well.
    EXPECT_EQ(said, "\nfile write error.") << fail_after;
  }
}

TEST(WavWriter, DataBeyondTheFormatsLimitStopsTheRun) {
  for (Loop loop : {Loop::fast, Loop::reference}) {
    Console console;
    MemorySource source("C\n");
    MemorySink sink;
    auto conv = std::make_unique<Conversion>(console, source, sink, 22050, false);
    // Setting the count close to the limit avoids writing some 4 GB. Three more samples fit, and
    // the note is far longer than that, so the stop comes in the middle of it.
    conv->tone.sample_count = MAX_DATA_SIZE - 3;
    write_wav_header(conv->writer, 0, 22050);
    std::string said;
    try {
      if (loop == Loop::fast) {
        run_playback(*conv);
      } else {
        run_reference_playback(*conv);
      }
    } catch (const FatalStop&) {
      said = messages_of(console.captured());
    }
    EXPECT_EQ(said, "\nerror: WAVE data too large.");
    EXPECT_EQ(conv->tone.sample_count, MAX_DATA_SIZE);
    // The buffer holds the header and the three samples that still fitted. Both loops must stop at
    // the same sample, with the one that went too far not stored.
    EXPECT_EQ(conv->writer.buffer_fill, 44 + 3);
  }
}

}  // namespace
}  // namespace tinkra::testing
