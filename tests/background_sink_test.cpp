// The second thread that writes the WAVE blocks, and the gathering of writes
// on this thread: same bytes, same order, in whole blocks, and failures
// reported.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "cli/background_sink.h"
#include "cli/gathering_sink.h"
#include "support/memory_io.h"

namespace tinkra::testing {
namespace {

// The sizes the target took before a drain (rewind or finish) and after
// it: every write but the last of each part is a whole block.
void expect_whole_blocks(const std::vector<std::size_t>& sizes, std::size_t block,
                         std::size_t first_part) {
  std::size_t total = 0, i = 0;
  for (; i < sizes.size() && total < first_part; ++i) {
    total += sizes[i];
    if (total < first_part) {
      EXPECT_EQ(sizes[i], block) << "write " << i;
    }
  }
  EXPECT_EQ(total, first_part);
  for (std::size_t j = i; j + 1 < sizes.size(); ++j) EXPECT_EQ(sizes[j], block) << "write " << j;
}

// Whole blocks of the conversion, short ones, and runs of several blocks at
// once, more than the queue holds; then a rewind and a new header.
template <typename Sink>
void write_rewind_and_check(std::size_t block, Sink& sink, MemorySink& target,
                            std::vector<std::uint8_t>& expected) {
  for (int i = 0; i < 100; ++i) {
    const std::size_t size = i % 7 == 0 ? 44 : i % 9 == 0 ? 8192 * 40 + 3 : 8192;
    std::vector<std::uint8_t> bytes(size, static_cast<std::uint8_t>(i));
    expected.insert(expected.end(), bytes.begin(), bytes.end());
    ASSERT_TRUE(sink.write(bytes.data(), bytes.size()));
  }
  ASSERT_TRUE(sink.rewind());  // writes out what waits first
  const std::uint8_t head[2] = {0xAA, 0xBB};
  ASSERT_TRUE(sink.write(head, 2));
  ASSERT_TRUE(sink.finish());
  const std::size_t first_part = expected.size();
  expected[0] = 0xAA;
  expected[1] = 0xBB;
  EXPECT_EQ(target.bytes(), expected);
  expect_whole_blocks(target.write_sizes(), block, first_part);
}

TEST(BackgroundSink, WritesEveryByteInOrderInWholeBlocksAndRewinds) {
  for (const std::size_t block : {std::size_t{8192}, std::size_t{100000}, std::size_t{256 * 1024}}) {
    SCOPED_TRACE(block);
    MemorySink target;
    std::vector<std::uint8_t> expected;
    BackgroundSink sink(target, block, 3);
    write_rewind_and_check(block, sink, target, expected);
  }
}

// Bytes put straight into the lent memory of the queue keep their place
// among those written: the same bytes, in whole blocks.
TEST(BackgroundSink, LentMemoryTakesBytesInOrderBetweenWrites) {
  const std::size_t block = 10000;
  MemorySink target;
  std::vector<std::uint8_t> expected;
  {
    BackgroundSink sink(target, block, 2);
    for (int i = 0; i < 60; ++i) {
      const auto value = static_cast<std::uint8_t>(i);
      if (i % 3 == 0) {
        const std::vector<std::uint8_t> bytes(i % 2 == 0 ? 777 : 12345, value);
        ASSERT_TRUE(sink.write(bytes.data(), bytes.size()));
        expected.insert(expected.end(), bytes.begin(), bytes.end());
        continue;
      }
      std::size_t size = 0;
      std::uint8_t* const room = sink.lend(size);
      ASSERT_NE(room, nullptr);
      ASSERT_GT(size, 0u);
      ASSERT_LE(size, block);
      // All of the room, or a part of it.
      const std::size_t used = i % 3 == 1 ? size : size / 2;
      std::fill(room, room + used, value);
      ASSERT_TRUE(sink.commit_lent(used));
      expected.insert(expected.end(), used, value);
    }
    ASSERT_TRUE(sink.finish());
  }
  EXPECT_EQ(target.bytes(), expected);
  expect_whole_blocks(target.write_sizes(), block, expected.size());
}

// What the converter wrote and did not drain is still written when the
// writer stops.
TEST(BackgroundSink, WritesTheUnfinishedBlockAsItStops) {
  MemorySink target;
  {
    BackgroundSink sink(target, 1 << 20, 2);
    const std::vector<std::uint8_t> bytes(3000, 7);
    ASSERT_TRUE(sink.write(bytes.data(), bytes.size()));
  }
  EXPECT_EQ(target.bytes(), std::vector<std::uint8_t>(3000, 7));
}

TEST(GatheringSink, WritesEveryByteInOrderInWholeBlocksAndRewinds) {
  for (const std::size_t block : {std::size_t{1}, std::size_t{8192}, std::size_t{100000}}) {
    SCOPED_TRACE(block);
    MemorySink target;
    std::vector<std::uint8_t> expected;
    GatheringSink sink(target, block);
    write_rewind_and_check(block, sink, target, expected);
  }
}

// A failed write of a whole block is the caller's write that failed.
TEST(GatheringSink, AFailedBlockFailsTheWriteThatFilledIt) {
  MemorySink target(2);
  GatheringSink sink(target, 8192);
  const std::vector<std::uint8_t> half(4096, 1);
  std::vector<bool> results;
  for (int i = 0; i < 6; ++i) results.push_back(sink.write(half.data(), half.size()));
  EXPECT_EQ(results, (std::vector<bool>{true, true, true, true, true, false}));
  EXPECT_EQ(target.bytes().size(), 2u * 8192u);
}

// A disk that takes a millisecond a write and then fills up: while the
// writer is busy the queue behind it fills. Every failed write sets the
// error again, as a file's failure record is rewritten.
class SlowFailingSink : public ByteSink {
 public:
  explicit SlowFailingSink(int good_writes) : good_writes_(good_writes) {}
  bool write(const void*, std::size_t size) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (++attempts_ <= good_writes_) {
      written_ += size;
      return true;
    }
    error_ = ENOSPC;
    return false;
  }
  bool rewind() override { return true; }
  int last_error() const override { return error_; }

  int attempts_ = 0;
  std::size_t written_ = 0;
  int error_ = 0;

 private:
  int good_writes_;
};

// The writer stops at the first failure: nothing queued behind it is tried,
// and its error reaches the converter, which reads it while the writer
// thread still lives.
TEST(BackgroundSink, AFailedWriteStopsTheWriterAndIsReportedLater) {
  SlowFailingSink target(5);
  {
    BackgroundSink sink(target, 8192, 4);
    const std::vector<std::uint8_t> block(8192, 1);
    bool refused = false;
    for (int i = 0; i < 200 && !refused; ++i) {
      refused = !sink.write(block.data(), block.size());
    }
    EXPECT_TRUE(refused);
    EXPECT_EQ(sink.last_error(), ENOSPC);
    EXPECT_FALSE(sink.finish());
    EXPECT_EQ(sink.last_error(), ENOSPC);
  }
  EXPECT_EQ(target.attempts_, 6);
  EXPECT_EQ(target.written_, 5u * 8192u);
}

}  // namespace
}  // namespace tinkra::testing
