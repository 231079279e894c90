// The output's edge: frames on a buffer's scale into samples of every width
// and form, with the gain, the clip and the fade, held against the same
// arithmetic done plainly here.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "engine/frame_edge.h"

namespace tinkra {
namespace {

// The sample of one frame worked out on its own: a gain to the nearest
// 2^-16 (halves up), a shift to the width's step to the nearest (halves
// up), the clip at the width's limit, then the fade's share rounded half
// away from 0.
struct Plain {
  unsigned bits;
  int shift;  // frame bits below the width's step
  std::int64_t gain = 65536;
  long fade_end = -1;
  long fade_length = 0;
  long clipped = 0;
  long first = -1;

  std::int64_t sample(std::int32_t frame, long at) {
    const std::int64_t limit = (std::int64_t{1} << (bits - 1)) - 1;
    const double scaled = std::floor((static_cast<double>(frame) * gain + 32768) / 65536);
    std::int64_t s = static_cast<std::int64_t>(
        shift > 0 ? std::floor((scaled + std::ldexp(1.0, shift - 1)) / std::ldexp(1.0, shift))
                  : scaled * std::ldexp(1.0, -shift));
    if (s > limit || s < -limit) {
      if (clipped++ == 0) first = at;
      s = s > 0 ? limit : -limit;
    }
    if (fade_length > 0 && at >= fade_end - fade_length) {
      const long left = std::max(0L, fade_end - at);
      s = static_cast<std::int64_t>(std::round(static_cast<double>(s * left) / fade_length));
    }
    return s;
  }
};

std::vector<std::int64_t> read_file_bytes(const std::vector<std::uint8_t>& bytes, unsigned bits) {
  const unsigned width = bits / 8;
  std::vector<std::int64_t> out;
  for (std::size_t i = 0; i + width <= bytes.size(); i += width) {
    std::int64_t raw = 0;
    for (unsigned b = 0; b < width; ++b) raw |= std::int64_t{bytes[i + b]} << (8 * b);
    const std::int64_t top = std::int64_t{1} << bits;
    out.push_back(width == 1 ? raw - 128 : raw >= top / 2 ? raw - top : raw);
  }
  return out;
}

TEST(FrameEdge, EveryWidthAndFormIsTheSameSample) {
  struct Case {
    unsigned bits;
    int frame_shift;
    std::uint32_t gain;
    long fade_length;
  };
  // The exact rendering's frames (shift 0) and the band-limited one's
  // (22 bits below the 8-bit unit), with and without a gain and a fade.
  const Case cases[] = {{8, 0, 65536, 0},     {8, 0, 65536, 300},  {8, 22, 65536, 0},
                        {8, 22, 40000, 500},  {16, 22, 65536, 0},  {16, 22, 98304, 700},
                        {24, 22, 65536, 0},   {24, 22, 12345, 1000}, {24, 22, 65536, 999}};
  std::mt19937 rng(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + " bits, shift " + std::to_string(c.frame_shift) +
                 ", gain " + std::to_string(c.gain) + ", fade " + std::to_string(c.fade_length));
    const long count = 3000;
    // Levels up to about 1.5 times the 8-bit scale's 127, so that some clip.
    std::uniform_int_distribution<std::int32_t> level(-190, 190);
    std::vector<Frame> frames(count);
    for (Frame& f : frames) {
      f = c.frame_shift == 0
              ? level(rng)
              : static_cast<Frame>(level(rng) * (1 << c.frame_shift) + static_cast<Frame>(rng() % 4096));
    }
    const std::uint64_t fade_end = c.fade_length > 0 ? count - 100 : UINT64_MAX;
    const int width_shift = c.bits == 8 ? 0 : c.bits == 16 ? 8 : 14;
    Plain plain{c.bits, c.frame_shift - width_shift, c.gain,
                c.fade_length > 0 ? count - 100 : -1, c.fade_length};
    std::vector<std::int64_t> want;
    for (long i = 0; i < count; ++i) want.push_back(plain.sample(frames[static_cast<std::size_t>(i)], i));

    for (SampleForm form : {SampleForm::file, SampleForm::int16, SampleForm::float32, SampleForm::int32}) {
      FrameEdge edge(c.bits, c.frame_shift);
      edge.set_gain(c.gain);
      edge.set_fade(fade_end, static_cast<std::uint32_t>(c.fade_length));
      const unsigned size = form_bytes(form, c.bits);
      std::vector<std::uint8_t> out(static_cast<std::size_t>(count) * size);
      // In blocks of uneven sizes, as the reading hands them.
      for (long at = 0, block = 1; at < count; at += block, block = block * 3 + 5) {
        const long n = std::min(block, count - at);
        edge.convert(frames.data() + at, static_cast<std::size_t>(n), static_cast<std::uint64_t>(at),
                     form, out.data() + at * size);
      }
      for (long i = 0; i < count; ++i) {
        const std::int64_t s = want[static_cast<std::size_t>(i)];
        const std::uint8_t* at = out.data() + i * size;
        switch (form) {
          case SampleForm::file:
            ASSERT_EQ(read_file_bytes(std::vector<std::uint8_t>(at, at + size), c.bits)[0], s) << i;
            break;
          case SampleForm::int16: {
            std::int16_t v;
            std::memcpy(&v, at, 2);
            const std::int64_t expected =
                c.bits == 8 ? s * 256 : c.bits == 24 ? static_cast<std::int64_t>(std::floor(s / 256.0)) : s;
            ASSERT_EQ(v, expected) << i;
            break;
          }
          case SampleForm::float32: {
            float v;
            std::memcpy(&v, at, 4);
            ASSERT_EQ(v, static_cast<float>(std::ldexp(static_cast<double>(s), 1 - static_cast<int>(c.bits)))) << i;
            break;
          }
          case SampleForm::int32: {
            std::int32_t v;
            std::memcpy(&v, at, 4);
            ASSERT_EQ(v, s * (std::int64_t{1} << (32 - c.bits))) << i;
            break;
          }
        }
      }
      const ClipCount clips = edge.clip_count();
      EXPECT_EQ(static_cast<long>(clips.clipped), plain.clipped);
      if (plain.clipped > 0) {
        EXPECT_EQ(static_cast<long>(clips.first), plain.first);
      }
    }
  }
}

// Narrow frames give what the same frames give widened: every form, with
// and without a gain (one that clips) and a fade, in blocks of uneven sizes
// whose lengths meet the 32 frames taken at once anywhere.
TEST(FrameEdge, NarrowFramesAreTheSameSamplesAsWideOnes) {
  struct Case {
    std::uint32_t gain;
    long fade_length;
  };
  const Case cases[] = {{65536, 0}, {65536, 300}, {40000, 0}, {98304, 0}, {98304, 700}};
  std::mt19937 rng(11);
  const long count = 3000;
  std::vector<std::int8_t> narrow(count);
  std::vector<Frame> frames(count);
  for (long i = 0; i < count; ++i) {
    // Now and then a run at the loudest, -127 or 127.
    const int v = i % 97 < 40 ? (i % 2 == 0 ? 127 : -127) : static_cast<int>(rng() % 255) - 127;
    narrow[static_cast<std::size_t>(i)] = static_cast<std::int8_t>(v);
    frames[static_cast<std::size_t>(i)] = v;
  }
  for (const Case& c : cases) {
    for (SampleForm form : {SampleForm::file, SampleForm::int16, SampleForm::float32, SampleForm::int32}) {
      SCOPED_TRACE("gain " + std::to_string(c.gain) + ", fade " + std::to_string(c.fade_length) +
                   ", form " + std::to_string(static_cast<int>(form)));
      FrameEdge wide(8, 0);
      FrameEdge narrow_edge(8, 0);
      for (FrameEdge* edge : {&wide, &narrow_edge}) {
        edge->set_gain(c.gain);
        edge->set_fade(c.fade_length > 0 ? count - 100 : UINT64_MAX,
                       static_cast<std::uint32_t>(c.fade_length));
      }
      const unsigned size = form_bytes(form, 8);
      std::vector<std::uint8_t> want(static_cast<std::size_t>(count) * size);
      std::vector<std::uint8_t> got(want.size());
      for (long at = 0, block = 1; at < count; at += block, block = block * 2 + 29) {
        const auto n = static_cast<std::size_t>(std::min(block, count - at));
        const auto first = static_cast<std::uint64_t>(at);
        wide.convert(frames.data() + at, n, first, form, want.data() + at * size);
        narrow_edge.convert_narrow(narrow.data() + at, n, first, form, got.data() + at * size);
      }
      ASSERT_EQ(got, want);
      EXPECT_EQ(narrow_edge.clip_count().clipped, wide.clip_count().clipped);
      EXPECT_EQ(narrow_edge.clip_count().first, wide.clip_count().first);
      EXPECT_EQ(narrow_edge.clip_count().peak, wide.clip_count().peak);
    }
  }
}

TEST(FrameEdge, ThePeakIsTheLoudestFrameBeforeTheGainAsAShareOfFullScale) {
  // 8 bits from the 8-bit scale: full scale is 127.5; 16 bits from 2^-22
  // of it: 32767.5 steps of 2^14.
  FrameEdge exact(8, 0);
  const Frame quiet[] = {3, -51, 40, 0};
  std::uint8_t bytes[4];
  exact.convert(quiet, 4, 0, SampleForm::file, bytes);
  EXPECT_DOUBLE_EQ(exact.clip_count().peak, 51 / 127.5);
  EXPECT_EQ(exact.clip_count().clipped, 0u);
  FrameEdge fine(16, 22);
  fine.set_gain(65536 / 4);
  const Frame loud[] = {-(200 << 22), 5};
  std::uint8_t wide[4];
  fine.convert(loud, 2, 0, SampleForm::file, wide);
  EXPECT_DOUBLE_EQ(fine.clip_count().peak, 200.0 * (1 << 22) / (32767.5 * (1 << 14)));
  EXPECT_EQ(fine.clip_count().clipped, 0u);  // the gain brought it to 50
}

}  // namespace
}  // namespace tinkra
