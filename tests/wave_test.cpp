// The WAVE file: header bytes, the 8192-byte buffer and its writes.

#include <gtest/gtest.h>

#include <vector>

#include "support/memory_io.h"
#include "engine/conversion.h"
#include "formats/wave.h"
#include "engine/playback.h"

namespace tinkra::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(WavHeader, PlaceholderAt22050HzByteForByte) {
  const Bytes expected = {
      0x52, 0x49, 0x46, 0x46, 0x24, 0x00, 0x00, 0x00, 0x57, 0x41, 0x56,
      0x45, 0x66, 0x6D, 0x74, 0x20, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00,
      0x01, 0x00, 0x22, 0x56, 0x00, 0x00, 0x22, 0x56, 0x00, 0x00, 0x01,
      0x00, 0x08, 0x00, 0x64, 0x61, 0x74, 0x61, 0x00, 0x00, 0x00, 0x00};
  WavHeader h = make_wav_header(0, 22050);
  EXPECT_EQ(Bytes(h.begin(), h.end()), expected);
}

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
  std::vector<std::size_t> writes;
};
Written write_run(std::uint32_t count, bool finish = true) {
  MemorySink sink;
  WavWriter writer(sink);
  EXPECT_TRUE(write_wav_header(writer, make_wav_header(0, 22050)));
  for (std::uint32_t i = 0; i < count; ++i) {
    EXPECT_TRUE(write_sample(writer, 7));
  }
  if (finish) {
    EXPECT_TRUE(write_wav_header(writer, make_wav_header(count, 22050)));
  }
  return {sink.bytes(), sink.write_sizes()};
}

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
    if (r.samples > 0) {
      EXPECT_EQ(w.file.back(), 7);
    }
  }
}

TEST(WavWriter, AStoppedRunLeavesOnlyWholeBuffersWithThePlaceholder) {
  EXPECT_TRUE(write_run(8147, false).file.empty());
  Written w = write_run(8148, false);
  ASSERT_EQ(w.file.size(), 8192u);
  WavHeader placeholder = make_wav_header(0, 22050);
  EXPECT_EQ(Bytes(w.file.begin(), w.file.begin() + 44),
            Bytes(placeholder.begin(), placeholder.end()));
}

TEST(WavWriter, SixteenBitHeader) {
  WavHeader h = make_wav_header(10, 44100, 16);
  const Bytes expected = {
      'R', 'I', 'F', 'F', 46, 0, 0, 0, 'W', 'A', 'V', 'E',
      'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0,
      0x44, 0xAC, 0, 0,           // 44100 samples a second
      0x88, 0x58, 0x01, 0,        // 88200 bytes a second
      2, 0, 16, 0,                // block align 2, 16 bits
      'd', 'a', 't', 'a', 10, 0, 0, 0};
  EXPECT_EQ(Bytes(h.begin(), h.end()), expected);
}

TEST(WavWriter, FailedWritesAreReported) {
  MemorySink sink(1);
  WavWriter writer(sink);
  EXPECT_TRUE(write_wav_header(writer, make_wav_header(0, 22050)));
  bool all = true;
  for (int i = 0; i < 8148; ++i) all = write_sample(writer, 1) && all;
  EXPECT_TRUE(all);  // the first buffer went out
  for (int i = 0; i < 8191; ++i) all = write_sample(writer, 1) && all;
  EXPECT_TRUE(all);
  EXPECT_FALSE(write_sample(writer, 1));  // the second buffer
  EXPECT_FALSE(flush_samples(writer) && write_sample(writer, 1) &&
               write_wav_header(writer, make_wav_header(1, 22050)));
}

TEST(WavWriter, AFailedWriteStopsTheConversion) {
  struct Row {
    std::string score;
    int fail_after;  // writes that succeed
  };
  // A whole note is 44192 samples, a 64th note 691.
  for (const Row& r : std::vector<Row>{
           {"C1\n", 0},   // the first buffer, during the run
           {"C64\n", 0},  // the last, partial buffer at the end
           {"C64\n", 1},  // the final header
       }) {
    CapturedMessages messages;
    MemorySource source(r.score);
    MemorySink sink(r.fail_after);
    ConvertResult result = convert(ConvertOptions{}, source, sink, messages);
    EXPECT_FALSE(result.completed);
    EXPECT_FALSE(sink.finished());
    EXPECT_EQ(messages_of(messages.console), "\nfile write error.") << r.score;
  }
}

TEST(WavWriter, DataBeyondTheFormatsLimitStopsTheRun) {
  // In whole stretches, and a sample a turn as the reference takes them.
  for (std::uint32_t per_turn : {UINT32_MAX, 1u}) {
    CapturedMessages messages;
    MemorySource source("C\n");
    auto conv = std::make_unique<Conversion>(ConvertOptions{}, source, messages);
    conv->most_per_turn = per_turn;
    conv->sample_limit = MAX_DATA_SIZE;  // as the open score sets it for 8 bits
    conv->sample_count = MAX_DATA_SIZE - 3;
    // The last three samples that fit are handed out, then the run stops.
    std::uint32_t handed = 0;
    Stretch stretch;
    EXPECT_THROW(
        for (;;) {
          ASSERT_TRUE(next_stretch(*conv, stretch));
          handed += stretch.samples;
        },
        Stopped);
    EXPECT_EQ(messages_of(messages.console), "\nerror: WAVE data too large.");
    EXPECT_EQ(handed, 3u);
    EXPECT_EQ(conv->sample_count, MAX_DATA_SIZE);
  }
}

std::uint32_t le32_at(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// A whole file from the one writer's head and tail around `data_size`
// bytes: the RIFF size counts every byte after its own field, the file is
// as long as wave_file_size says, the pad byte stands only where chunks
// must stay even, and the loop's chunk names its frames.
TEST(WaveFile, HeadAndTailFrameTheDataAtEveryShape) {
  struct Case {
    std::uint32_t bits;
    bool loop_points;
    std::uint32_t data_size;
    std::size_t head;
    std::size_t tail;
  };
  const Case cases[] = {
      {8, false, 7, 44, 0},   {16, false, 8, 44, 0},  {24, false, 9, 68, 1},
      {24, false, 12, 68, 0}, {8, true, 7, 44, 69},   {8, true, 8, 44, 68},
      {16, true, 6, 44, 68},  {24, true, 3, 68, 69},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.data_size) + " bytes" +
                 (c.loop_points ? ", loop points" : ""));
    WaveShape shape;
    shape.rate = 8000;
    shape.bits = c.bits;
    shape.loop_points = c.loop_points;
    shape.loop_start = 1;
    shape.loop_last = 2;
    const WaveHead head = wave_head(shape, c.data_size);
    const WaveTail tail = wave_tail(shape, c.data_size);
    ASSERT_EQ(head.size, c.head);
    ASSERT_EQ(tail.size, c.tail);
    Bytes file(head.bytes.begin(), head.bytes.begin() + static_cast<std::ptrdiff_t>(head.size));
    file.resize(file.size() + c.data_size, 0x55);
    file.insert(file.end(), tail.bytes.begin(), tail.bytes.begin() + static_cast<std::ptrdiff_t>(tail.size));
    EXPECT_EQ(file.size(), wave_file_size(shape, c.data_size));
    EXPECT_EQ(le32_at(file, 4), file.size() - 8);
    EXPECT_EQ(le32_at(file, head.size - 4), c.data_size);
    if (c.loop_points) {
      const std::size_t smpl = file.size() - SMPL_CHUNK_SIZE;
      EXPECT_EQ(Bytes(file.begin() + static_cast<std::ptrdiff_t>(smpl),
                      file.begin() + static_cast<std::ptrdiff_t>(smpl) + 4),
                (Bytes{'s', 'm', 'p', 'l'}));
      EXPECT_EQ(smpl % 2, 0u);
      EXPECT_EQ(le32_at(file, smpl + 52), 1u);
      EXPECT_EQ(le32_at(file, smpl + 56), 2u);
    }
  }
}

}  // namespace
}  // namespace tinkra::testing
