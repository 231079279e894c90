// FLAC and Ogg through libsndfile: FLAC gives back the WAVE's samples, Ogg
// opens in sox, and a loop marked in the WAVE stream becomes LOOPSTART and
// LOOPLENGTH comments in the FLAC file.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/sound_file.h"
#include "common/memory_io.h"
#include "support/process.h"

namespace tinkra {
namespace {

using testing::RunResult;
using testing::TempDir;
using testing::run_shell_in;
using testing::run_tinkra_in;

constexpr const char* kScore = "T150V15O4L8CDEFG>C<G4,V9O3C2E4.\nK3O5C1\n";

// The samples of a file as sox decodes them, 16-bit signed.
std::string decoded(const TempDir& dir, const std::string& name) {
  RunResult r = run_shell_in(dir, "sox " + name + " -t raw -e signed -b 16 -");
  EXPECT_EQ(r.status, 0) << name << ": " << r.err;
  return r.out;
}

TEST(SoundFiles, FlacHoldsTheWaveSamplesAndOggOpensInSox) {
  if (!sound_files_built_in()) GTEST_SKIP() << "built without libsndfile";
  struct Row {
    std::vector<std::string> options;
  };
  for (const Row& row : std::vector<Row>{
           {{}},                                          // exact, 8-bit
           {{"--band-limited"}},                          // 16-bit
           {{"--band-limited", "--bits=8", "-r", "44100"}},
       }) {
    TempDir dir;
    dir.write("song.mml", kScore);
    auto run = [&](std::vector<std::string> more) {
      std::vector<std::string> args = row.options;
      args.insert(args.end(), {"-q", "song.mml"});
      args.insert(args.end(), more.begin(), more.end());
      RunResult r = run_tinkra_in(dir, args);
      EXPECT_EQ(r.status, 0) << more.back() << ": " << r.err;
    };
    run({"-o", "song.wav"});
    run({"-o", "song.flac"});
    run({"-o", "song.ogg"});
    run({"--format=flac", "-o", "named.wav"});
    const std::string wave = decoded(dir, "song.wav");
    ASSERT_GT(wave.size(), 1000u);
    EXPECT_EQ(dir.read("song.flac").substr(0, 4), "fLaC");
    EXPECT_TRUE(decoded(dir, "song.flac") == wave);
    EXPECT_TRUE(dir.read("named.wav") == dir.read("song.flac"));
    // Lossy: the same length, and sound in it.
    EXPECT_EQ(dir.read("song.ogg").substr(0, 4), "OggS");
    EXPECT_EQ(decoded(dir, "song.ogg").size(), wave.size());
    // Through a pipe the same bytes as into a file.
    std::string options;
    for (const std::string& o : row.options) options += o + " ";
    RunResult piped =
        run_shell_in(dir, "$TINKRA -q " + options + "--format=flac song.mml - | cat > piped.flac");
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_TRUE(dir.read("piped.flac") == dir.read("song.flac"));
  }
}

TEST(SoundFiles, OpusAtItsRatesAndTheDefaultModeKeepsWave) {
  if (!sound_files_built_in()) GTEST_SKIP() << "built without libsndfile";
  TempDir dir;
  dir.write("song.mml", kScore);
  RunResult opus = run_tinkra_in(dir, {"-q", "-r", "48000", "song.mml", "-o", "song.opus"});
  EXPECT_EQ(opus.status, 0) << opus.err;
  EXPECT_EQ(dir.read("song.opus").substr(0, 4), "OggS");
  EXPECT_NE(dir.read("song.opus").find("OpusHead"), std::string::npos);
  // Without options the name's ending changes nothing: a WAVE file, as ever.
  RunResult plain = run_tinkra_in(dir, {"song.mml", "plain.flac"});
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(dir.read("plain.flac").substr(0, 4), "RIFF");
}

std::string le32(std::uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
          static_cast<char>(v >> 24)};
}

// A WAVE stream with the data's size in its header and a smpl chunk behind
// the data that marks frames `first` to `last`.
std::string wave_with_loop(std::uint32_t samples, std::uint32_t first, std::uint32_t last) {
  std::string smpl = "smpl" + le32(60);
  for (int i = 0; i < 7; ++i) smpl += le32(0);
  smpl += le32(1) + le32(0);                           // one loop, no sampler data
  smpl += le32(0) + le32(0) + le32(first) + le32(last) + le32(0) + le32(0);
  std::string data;
  for (std::uint32_t i = 0; i < samples; ++i) data += static_cast<char>(i % 40 < 20 ? 150 : 106);
  std::string fmt = "fmt " + le32(16) + std::string("\x01\x00\x01\x00", 4) + le32(22050) +
                    le32(22050) + std::string("\x01\x00\x08\x00", 4);
  return "RIFF" + le32(static_cast<std::uint32_t>(4 + fmt.size() + 8 + data.size() + smpl.size())) +
         "WAVE" + fmt + "data" + le32(samples) + data + smpl;
}

TEST(SoundFiles, LoopPointsBecomeFlacComments) {
  if (!sound_files_built_in()) GTEST_SKIP() << "built without libsndfile";
  TempDir dir;
  MemoryWave flac(SIZE_MAX);
  SoundFileSink sink(flac, SoundFormat::flac);
  const std::string stream = wave_with_loop(30000, 1000, 25999);
  // In pieces of odd sizes, as the writer's blocks may cut it.
  for (std::size_t at = 0; at < stream.size(); at += 7777) {
    ASSERT_TRUE(sink.write(stream.data() + at, std::min<std::size_t>(7777, stream.size() - at)));
  }
  ASSERT_TRUE(sink.finish()) << sink.failure();
  dir.write("loop.flac", std::string(flac.bytes().begin(), flac.bytes().end()));
  RunResult comments = run_shell_in(dir, "sox --i -a loop.flac");
  EXPECT_NE(comments.out.find("LOOPSTART=1000\n"), std::string::npos) << comments.out;
  EXPECT_NE(comments.out.find("LOOPLENGTH=25000\n"), std::string::npos) << comments.out;
  // The samples are all there after the comments went in.
  EXPECT_EQ(decoded(dir, "loop.flac").size(), 2u * 30000);
}

}  // namespace
}  // namespace tinkra
