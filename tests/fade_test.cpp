// The fade: after a loop's last pass the loop plays on while its gain falls
// in a straight line to silence; without a loop the score's own end falls.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/open_score.h"
#include "support/memory_io.h"

namespace tinkra::testing {
namespace {

const std::string kScore = "T150V12L8CDEG,V9O3C4G4\nV10O5CR,O2G8,O4E16\n";

ConvertOptions options_of(int from, unsigned loops, std::uint32_t fade_ms,
                          Rendering rendering = Rendering::exact) {
  ConvertOptions options;
  options.sample_rate = 8000;
  options.loop_from = from;
  options.loops = loops;
  options.fade_ms = fade_ms;
  options.rendering = rendering;
  if (rendering == Rendering::band_limited) options.bits = 16;
  return options;
}

// `score` with its second line written `passes` times in all.
std::string passes_of(unsigned passes) {
  const std::string first = kScore.substr(0, kScore.find('\n') + 1);
  std::string text = first;
  for (unsigned i = 0; i < passes; ++i) text += kScore.substr(first.size());
  return text;
}

// Sample `f` of the unfaded frames scaled by (end - f) / length, to the
// nearest, a half away from the centre.
std::vector<std::uint8_t> faded(std::vector<std::uint8_t> frames, unsigned width,
                                long end, long length) {
  const long count = static_cast<long>(frames.size() / width);
  for (long f = std::max(0L, end - length); f < count; ++f) {
    // One division of whole numbers: a half stays a half.
    const auto scale = [&](long v) {
      return std::round(static_cast<double>(v * (end - f)) / static_cast<double>(length));
    };
    std::uint8_t* at = frames.data() + f * width;
    if (width == 1) {
      at[0] = static_cast<std::uint8_t>(128 + scale(at[0] - 128));
    } else {
      const auto v = static_cast<std::int16_t>(at[0] | at[1] << 8);
      const auto s = static_cast<std::uint16_t>(static_cast<long>(scale(v)));
      at[0] = static_cast<std::uint8_t>(s);
      at[1] = static_cast<std::uint8_t>(s >> 8);
    }
  }
  return frames;
}

TEST(Fade, TheLoopPlaysOnAfterItsLastPassAndFallsToSilence) {
  for (Rendering rendering : {Rendering::exact, Rendering::band_limited}) {
    const ConvertOptions plain = options_of(0, 1, 0, rendering);
    const unsigned width = rendering == Rendering::exact ? 1 : 2;
    // Where the second pass ends: the exact rendering's count, as the
    // band-limited one adds the tail of its last step after the score.
    const long pass_end = static_cast<long>(
        convert_text(passes_of(2), options_of(0, 1, 0, Rendering::exact)).sample_count);
    // 700 ms at 8000 Hz: 5600 frames, longer than a pass of the loop.
    const long length = 5600;
    std::vector<std::uint8_t> played = convert_text(passes_of(12), plain).samples();
    ASSERT_GT(static_cast<long>(played.size()), (pass_end + length) * width);
    played.resize(static_cast<std::size_t>((pass_end + length) * width));
    const ConversionResult got = convert_text(kScore, options_of(2, 2, 700, rendering));
    ASSERT_TRUE(got.completed);
    std::vector<std::uint8_t> want = faded(played, width, pass_end + length, length);
    // The band-limited rendering then plays out the tail of its last step,
    // which the fade has already brought to silence.
    if (rendering == Rendering::band_limited) want.resize(want.size() + 43 * width, 0);
    EXPECT_EQ(got.samples(), want);
  }
}

TEST(Fade, ThePassesOfTheFadeAreTheNoteEventsToo) {
  MemorySource source(kScore);
  CapturedMessages messages;
  ScoreStatus status;
  auto open = OpenScore::open(options_of(2, 2, 700), source, messages, status, false);
  struct Last : NoteSink {
    void note(const NoteEvent& e) override { last = e; }
    NoteEvent last;
  } notes;
  open->listen_for_notes(&notes);
  while (open->read_each(nullptr, SIZE_MAX) > 0) {
  }
  const std::uint32_t pass_end = convert_text(passes_of(2), options_of(0, 1, 0)).sample_count;
  EXPECT_EQ(open->fade_end(), pass_end + 5600);
  EXPECT_EQ(open->fade_length(), 5600u);
  EXPECT_EQ(open->result().sample_count, pass_end + 5600);
  // The last note is cut where the fade ends, in a pass past the second.
  EXPECT_EQ(notes.last.end_sample, pass_end + 5600);
  EXPECT_GT(notes.last.pass, 2u);
  EXPECT_DOUBLE_EQ(open->fade_gain(pass_end), 1.0);
  EXPECT_DOUBLE_EQ(open->fade_gain(pass_end + 2800), 0.5);
  EXPECT_DOUBLE_EQ(open->fade_gain(pass_end + 5600), 0.0);
}

TEST(Fade, WithoutALoopTheScoresOwnEndFalls) {
  for (Rendering rendering : {Rendering::exact, Rendering::band_limited}) {
    const unsigned width = rendering == Rendering::exact ? 1 : 2;
    const ConversionResult plain = convert_text(kScore, options_of(0, 1, 0, rendering));
    const long total = static_cast<long>(plain.sample_count);
    // A fade shorter than the score, and one longer: it began before it.
    for (std::uint32_t ms : {250u, 5000u}) {
      const long length = ms * 8;
      for (bool pipe : {false, true}) {
        MemorySource source(kScore);
        MemorySink sink(-1, !pipe);
        CapturedMessages messages;
        const ConvertResult r = convert(options_of(0, 1, ms, rendering), source, sink, messages);
        ASSERT_TRUE(r.completed) << ms;
        EXPECT_EQ(r.sample_count, plain.sample_count);
        const std::vector<std::uint8_t> bytes(sink.bytes().begin() + 44, sink.bytes().end());
        EXPECT_EQ(bytes, faded(plain.samples(), width, total, length)) << ms << pipe;
      }
    }
  }
}

TEST(Fade, AFadeOfNothingIsAHardEnd) {
  const ConversionResult hard = convert_text(passes_of(3), options_of(0, 1, 0));
  EXPECT_EQ(convert_text(kScore, options_of(2, 3, 0)).file, hard.file);
  EXPECT_EQ(convert_text(kScore, options_of(0, 1, 0)).file,
            convert_text(passes_of(1), options_of(0, 1, 0)).file);
}

}  // namespace
}  // namespace tinkra::testing
