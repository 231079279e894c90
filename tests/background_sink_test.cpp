// The second thread that writes the WAVE blocks: same bytes, same order, and
// failures reported.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "cli/background_sink.h"
#include "support/memory_io.h"

namespace tinkra::testing {
namespace {

TEST(BackgroundSink, WritesEveryBlockInOrderAndRewinds) {
  MemorySink target;
  std::vector<std::uint8_t> expected;
  {
    BackgroundSink sink(target);
    for (int i = 0; i < 100; ++i) {
      // Whole blocks, short ones, and runs of several blocks at once,
      // more than the queue holds.
      const std::size_t size = i % 7 == 0 ? 44 : i % 9 == 0 ? 8192 * 40 + 3 : 8192;
      std::vector<std::uint8_t> block(size, static_cast<std::uint8_t>(i));
      expected.insert(expected.end(), block.begin(), block.end());
      ASSERT_TRUE(sink.write(block.data(), block.size()));
    }
    ASSERT_TRUE(sink.rewind());  // waits for the queue first
    const std::uint8_t head[2] = {0xAA, 0xBB};
    ASSERT_TRUE(sink.write(head, 2));
    ASSERT_TRUE(sink.finish());
  }
  expected[0] = 0xAA;
  expected[1] = 0xBB;
  EXPECT_EQ(target.bytes(), expected);
  for (std::size_t written : target.write_sizes()) EXPECT_LE(written, 8192u);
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
    BackgroundSink sink(target);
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
