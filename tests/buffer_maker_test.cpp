// The buffers of a reading, as their maker makes them: what each says it
// needs is what the reading gives it, and the band-limited ones of one
// reading share their table of steps and their crew.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/buffer_maker.h"
#include "engine/open_score.h"
#include "support/memory_io.h"
#include "tone/band_limited_renderer.h"

namespace tinkra::testing {
namespace {

const std::string kScore = "T150V12L8CDEG,V9O3C4G4,V6O5R8E4.\nV10CR,,>C\n";

std::uint64_t frames_of(const ConvertOptions& options) {
  CapturedMessages messages;
  ScoreStatus status;
  auto open = OpenScore::open_bytes(options, kScore.data(), kScore.size(), messages, status);
  EXPECT_TRUE(open);
  if (!open) return 0;
  std::vector<std::uint8_t> out(4096 * open->bytes_per_frame());
  std::uint64_t frames = 0;
  while (std::size_t n = open->read(out.data(), 4096)) frames += n;
  EXPECT_EQ(open->status(), ScoreStatus::ended);
  return frames;
}

TEST(BufferMaker, TheReadingPlaysOutTheTailEachBufferAsksFor) {
  ConvertOptions exact;
  const std::uint64_t score_frames = frames_of(exact);
  ASSERT_GT(score_frames, 0u);
  struct Case {
    Rendering rendering;
    unsigned bits;
  };
  for (const Case c : {Case{Rendering::exact, 8}, Case{Rendering::plain, 8},
                       Case{Rendering::band_limited, 8}, Case{Rendering::band_limited, 24}}) {
    ConvertOptions options;
    options.rendering = c.rendering;
    options.bits = static_cast<std::uint8_t>(c.bits);
    const std::uint32_t tail = BufferMaker(options).make()->tail();
    EXPECT_EQ(tail > 0, c.rendering == Rendering::band_limited);
    EXPECT_EQ(frames_of(options), score_frames + tail) << static_cast<int>(c.rendering);
  }
}

TEST(BufferMaker, BandLimitedBuffersOfOneMakerShareTheirKernelAndCrew) {
  ConvertOptions options;
  options.rendering = Rendering::band_limited;
  BufferMaker maker(options);
  const auto mix = maker.make();
  const auto stem = maker.make();
  const auto* a = dynamic_cast<const BandLimitedRenderer*>(mix.get());
  const auto* b = dynamic_cast<const BandLimitedRenderer*>(stem.get());
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->kernel(), b->kernel());
  EXPECT_EQ(a->crew(), b->crew());
  // Another reading has its own.
  const auto other = BufferMaker(options).make();
  EXPECT_NE(dynamic_cast<const BandLimitedRenderer&>(*other).kernel(), a->kernel());
}

}  // namespace
}  // namespace tinkra::testing
