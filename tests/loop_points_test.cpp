// Loop points: one pass of the intro and one of the loop, and a `smpl`
// chunk after the data marking the loop's first and last frame, read back
// by libsndfile from files written to a seekable sink, a pipe and by the
// program through standard output.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <string>
#include <vector>

#include "support/memory_io.h"
#include "support/process.h"

namespace tinkra::testing {
namespace {

const std::string kScore = "T150V12L8CDEG,V9O3C4G4\nV10O5CR,O2G8,O4E16\nL4G\n";

struct ReadBack {
  bool opened = false;
  sf_count_t frames = 0;
  int loops = 0;
  unsigned start = 0;
  unsigned end = 0;  // as libsndfile gives it: the frame after the last
  std::vector<short> samples;
};

ReadBack read_back(const TempDir& dir, const std::string& name) {
  ReadBack r;
  SF_INFO info{};
  SNDFILE* file = sf_open(dir.file(name).c_str(), SFM_READ, &info);
  if (file == nullptr) return r;
  r.opened = true;
  r.frames = info.frames;
  SF_INSTRUMENT instrument{};
  if (sf_command(file, SFC_GET_INSTRUMENT, &instrument, sizeof instrument) == SF_TRUE) {
    r.loops = instrument.loop_count;
    r.start = instrument.loops[0].start;
    r.end = instrument.loops[0].end;
  }
  r.samples.resize(static_cast<std::size_t>(info.frames));
  sf_read_short(file, r.samples.data(), info.frames);
  sf_close(file);
  return r;
}

std::uint32_t u32_at(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

TEST(LoopPoints, LibsndfileReadsTheLoopsFramesFromFilesAndPipes) {
  const ConversionResult intro = convert_text(kScore.substr(0, kScore.find('\n') + 1));
  // Odd and even data: 8 bits of a score with an odd count and 16 bits.
  for (Rendering rendering : {Rendering::exact, Rendering::band_limited}) {
    ConvertOptions plain;
    plain.rendering = rendering;
    const ConversionResult once = convert_text(kScore, plain);
    for (bool pipe : {false, true}) {
      ConvertOptions options = plain;
      options.loop_from = 2;
      options.loop_points = true;
      MemorySource source(kScore);
      MemorySink sink(-1, !pipe);
      CapturedMessages messages;
      ASSERT_TRUE(convert(options, source, sink, messages).completed);
      TempDir dir;
      const std::string bytes(sink.bytes().begin(), sink.bytes().end());
      dir.write("loop.wav", bytes);
      EXPECT_EQ(u32_at(bytes, 4), bytes.size() - 8);  // the RIFF size counts the chunk
      const ReadBack r = read_back(dir, "loop.wav");
      ASSERT_TRUE(r.opened);
      EXPECT_EQ(r.frames, once.sample_count);
      ASSERT_EQ(r.loops, 1);
      EXPECT_EQ(r.start, intro.sample_count);
      EXPECT_EQ(r.end, once.sample_count);
      // The data are the score's, once.
      const std::string data = bytes.substr(44, once.samples().size());
      EXPECT_EQ(std::vector<std::uint8_t>(data.begin(), data.end()), once.samples());
    }
  }
}

TEST(LoopPoints, TheProgramWritesThemToAFileAndThroughStandardOutput) {
  TempDir dir;
  dir.write("song.mml", kScore);
  const ConversionResult intro = convert_text(kScore.substr(0, kScore.find('\n') + 1));
  const ConversionResult once = convert_text(kScore);
  RunResult file = run_tinkra_in(dir, {"--loop-points", "--loop-from=2", "-q", "song.mml", "a.wav"});
  EXPECT_EQ(file.status, 0) << file.err;
  RunResult piped = run_shell_in(
      dir, "\"$TINKRA\" --loop-points --loop-from 2 -q song.mml - | cat > b.wav");
  EXPECT_EQ(piped.status, 0) << piped.err;
  for (const char* name : {"a.wav", "b.wav"}) {
    const ReadBack r = read_back(dir, name);
    ASSERT_TRUE(r.opened) << name;
    ASSERT_EQ(r.loops, 1) << name;
    EXPECT_EQ(r.start, intro.sample_count) << name;
    EXPECT_EQ(r.end, once.sample_count) << name;
  }
  EXPECT_EQ(dir.read("a.wav"), dir.read("b.wav"));
}

}  // namespace
}  // namespace tinkra::testing
