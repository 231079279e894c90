// The second thread that writes the WAVE blocks: same bytes, same order, and
// failures reported.

#include <gtest/gtest.h>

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
      std::vector<std::uint8_t> block(i % 7 == 0 ? 44 : 8192,
                                      static_cast<std::uint8_t>(i));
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
}

TEST(BackgroundSink, AFailedWriteIsReportedLater) {
  MemorySink target(5);  // five writes succeed
  BackgroundSink sink(target);
  const std::vector<std::uint8_t> block(8192, 1);
  bool refused = false;
  for (int i = 0; i < 200 && !refused; ++i) {
    refused = !sink.write(block.data(), block.size());
  }
  EXPECT_TRUE(refused);
  EXPECT_FALSE(sink.finish());
  EXPECT_EQ(target.bytes().size(), 5u * 8192u);
}

}  // namespace
}  // namespace tinkra::testing
