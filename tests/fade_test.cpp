// The fade: after a loop's last pass the loop plays on while its gain falls
// in a straight line to silence; without a loop the score's own end falls.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/open_score.h"
#include "support/memory_io.h"
#include "support/process.h"
#include "support/reference_fade.h"
#include "support/wave_data.h"

namespace tinkra::testing {
namespace {

const std::string kScore = "T150V12L8CDEG,V9O3C4G4\nV10O5CR,O2G8,O4E16\n";

ConvertOptions options_of(int from, unsigned loops, std::uint32_t fade_ms,
                          Rendering rendering = Rendering::exact, unsigned bits = 8) {
  ConvertOptions options;
  options.sample_rate = 8000;
  options.loop_from = from;
  options.loops = loops;
  options.fade_ms = fade_ms;
  options.rendering = rendering;
  options.bits = static_cast<std::uint8_t>(bits);
  return options;
}

// `score` with its second line written `passes` times in all.
std::string passes_of(unsigned passes) {
  const std::string first = kScore.substr(0, kScore.find('\n') + 1);
  std::string text = first;
  for (unsigned i = 0; i < passes; ++i) text += kScore.substr(first.size());
  return text;
}

// The renderings and widths a fade is tried at: the exact 8-bit one and
// the band-limited one at every width.
struct Width {
  Rendering rendering;
  unsigned bits;
};
constexpr Width kWidths[] = {
    {Rendering::exact, 8},
    {Rendering::band_limited, 8},
    {Rendering::band_limited, 16},
    {Rendering::band_limited, 24},
};

TEST(Fade, TheLoopPlaysOnAfterItsLastPassAndFallsToSilence) {
  for (const auto& [rendering, bits] : kWidths) {
    SCOPED_TRACE(bits);
    const ConvertOptions plain = options_of(0, 1, 0, rendering, bits);
    const unsigned width = bits / 8;
    // Where the second pass ends: the exact rendering's count, as the
    // band-limited one adds the tail of its last step after the score.
    const long pass_end = static_cast<long>(
        convert_text(passes_of(2), options_of(0, 1, 0, Rendering::exact)).sample_count);
    // 700 ms at 8000 Hz: 5600 frames, longer than a pass of the loop.
    const long length = 5600;
    std::vector<std::uint8_t> played = convert_text(passes_of(12), plain).samples();
    ASSERT_GT(static_cast<long>(played.size()), (pass_end + length) * width);
    played.resize(static_cast<std::size_t>((pass_end + length) * width));
    const ConversionResult got = convert_text(kScore, options_of(2, 2, 700, rendering, bits));
    ASSERT_TRUE(got.completed);
    std::vector<std::uint8_t> want = reference_fade(played, width, pass_end + length, length);
    // The band-limited rendering then plays out the tail of its last step,
    // which the fade has already brought to silence.
    if (rendering == Rendering::band_limited) {
      want.resize(want.size() + 43 * width, width == 1 ? 128 : 0);
    }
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
  for (const auto& [rendering, bits] : kWidths) {
    const unsigned width = bits / 8;
    const ConversionResult plain = convert_text(kScore, options_of(0, 1, 0, rendering, bits));
    const long total = static_cast<long>(plain.sample_count);
    // A fade shorter than the score, and one longer: it began before it.
    for (std::uint32_t ms : {250u, 5000u}) {
      const long length = ms * 8;
      for (bool pipe : {false, true}) {
        MemorySource source(kScore);
        MemorySink sink(-1, !pipe);
        CapturedMessages messages;
        const ConvertResult r =
            convert(options_of(0, 1, ms, rendering, bits), source, sink, messages);
        ASSERT_TRUE(r.completed) << ms;
        EXPECT_EQ(r.sample_count, plain.sample_count);
        // After the header, 68 bytes at 24 bits; the data as long as the
        // plain rendering's, a pad byte left out.
        const auto data = sink.bytes().begin() + (width == 3 ? 68 : 44);
        const std::vector<std::uint8_t> bytes(data, data + total * width);
        EXPECT_EQ(bytes, reference_fade(plain.samples(), width, total, length))
            << bits << " bits, " << ms << " ms" << (pipe ? ", a pipe" : "");
      }
    }
  }
}

// The program's --fade at every width, held against the fade worked out on
// its own run without one.
TEST(Fade, TheProgramFadesTheScoresEndAtEveryWidth) {
  TempDir dir;
  dir.write("song.mml", kScore);
  for (const auto& [rendering, bits] : kWidths) {
    SCOPED_TRACE(bits);
    std::vector<std::string> words = {"-q", "--rate=8000"};
    if (rendering == Rendering::band_limited) {
      words.insert(words.end(), {"--band-limited", "--bits=" + std::to_string(bits)});
    }
    std::vector<std::string> fading = words;
    fading.push_back("--fade=0.25");
    for (auto* run : {&words, &fading}) run->insert(run->end(), {"song.mml", "out.wav"});
    ASSERT_EQ(run_tinkra_in(dir, words).status, 0);
    const std::string plain = wave_data(dir.read("out.wav"));
    const RunResult run = run_tinkra_in(dir, fading);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string faded = wave_data(dir.read("out.wav"));
    const long frames = static_cast<long>(plain.size() / (bits / 8));
    // 250 ms at 8000 Hz.
    EXPECT_EQ(faded, reference_fade(plain, bits / 8, frames, 2000));
    EXPECT_NE(faded, plain);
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
