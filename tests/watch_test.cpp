// --watch end to end: the real program in a directory of the test's own,
// saves made as editors make them, and Ctrl-C. Every wait is bounded and
// nothing is timed.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/live_run.h"
#include "support/process.h"

namespace tinkra::testing {
namespace {

// Waits until `done` holds, for at most 20 seconds.
bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 2000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

std::size_t lines_of(const std::string& text) {
  std::size_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

// The WAVE file that the program writes for `score` alone.
std::string converted(const std::string& score) {
  TempDir dir;
  dir.write("song.mml", score);
  EXPECT_EQ(run_tinkra_in(dir, {"--quiet", "song.mml"}).status, 0);
  return dir.read("song.WAV");
}

TEST(Watch, EverySaveConvertsAgainAndAnErrorLeavesTheLastGoodFile) {
  TempDir dir;
  dir.write("song.mml", "C D E\n");
  const int pid = start_tinkra_in(dir, {"--watch", "song.mml"});
  auto said = [&](std::size_t lines) {
    return eventually([&] { return lines_of(dir.read(".stderr")) >= lines; });
  };
  ASSERT_TRUE(said(1));
  EXPECT_EQ(dir.read(".stderr"), "song.WAV: 0:01.5 at 22050 Hz, 0 warnings\n");
  EXPECT_EQ(dir.read("song.WAV"), converted("C D E\n"));

  // Saved as most editors save: a new file renamed over the score.
  dir.write("song.mml.new", "C D E F G\n");
  ASSERT_EQ(std::rename(dir.file("song.mml.new").c_str(), dir.file("song.mml").c_str()), 0);
  ASSERT_TRUE(said(2));
  EXPECT_EQ(dir.read("song.WAV"), converted("C D E F G\n"));

  // An error: the file stays as the last good run made it.
  dir.write("song.mml.new", "C O9 D\n");
  ASSERT_EQ(std::rename(dir.file("song.mml.new").c_str(), dir.file("song.mml").c_str()), 0);
  ASSERT_TRUE(said(4));
  EXPECT_EQ(dir.read("song.WAV"), converted("C D E F G\n"));

  // Written in place.
  dir.write("song.mml", "E\n");
  ASSERT_TRUE(said(5));
  EXPECT_EQ(dir.read(".stderr"),
            "song.WAV: 0:01.5 at 22050 Hz, 0 warnings\n"
            "song.WAV: 0:02.5 at 22050 Hz, 0 warnings\n"
            "song.mml:1:3: error: Octave out of range \"O9\" (voice 1; octave is 1 to 8)\n"
            "song.WAV: left as it was (fix the score and save it again)\n"
            "song.WAV: 0:00.5 at 22050 Hz, 0 warnings\n");
  EXPECT_EQ(dir.read("song.WAV"), converted("E\n"));

  // Ctrl-C between two runs ends it by the signal, with nothing left over.
  kill(pid, SIGINT);
  RunResult r = wait_tinkra(dir, pid);
  EXPECT_EQ(r.signal, SIGINT);
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"song.WAV", "song.mml"}));
}

TEST(Watch, CtrlCInTheMiddleOfARunLeavesNoTemporaryFile) {
  TempDir dir;
  LiveRun live(dir, "song.mml", {"--watch"});
  ASSERT_FALSE(live.temporary().empty());
  RunResult r = live.stop(SIGINT);
  EXPECT_EQ(r.signal, SIGINT);
  EXPECT_FALSE(dir.exists(live.temporary()));
  EXPECT_FALSE(dir.exists("song.WAV"));
}

TEST(Watch, ASignalLeavesTheLogWithWholeLinesOnly) {
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("song.mml").c_str(), 0644), 0);
  const int pid = start_tinkra_in(dir, {"--watch", "song.mml"});
  const int fifo = open(dir.file("song.mml").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fifo, 0);
  // Each line's notes join the ones before them: far more messages than a
  // buffer holds, and the run then waits for more of the score.
  std::string lines;
  for (int i = 0; i < 300; ++i) lines += "L16 C C C C\n";
  ASSERT_EQ(write(fifo, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  EXPECT_TRUE(eventually([&] { return lines_of(dir.read(".stderr")) >= 1000; }));
  kill(pid, SIGTERM);
  RunResult r = wait_tinkra(dir, pid);
  close(fifo);
  EXPECT_EQ(r.signal, SIGTERM);
  ASSERT_TRUE(r.err.ends_with("\n"));
  std::size_t from = 0;
  for (std::size_t end; (end = r.err.find('\n', from)) != std::string::npos; from = end + 1) {
    const std::string line = r.err.substr(from, end - from);
    ASSERT_TRUE(line.starts_with("song.mml:") && line.ends_with(")")) << line;
  }
}

TEST(Watch, NeedsAScoreFileAndAFileToWrite) {
  TempDir dir;
  dir.write("song.mml", "C\n");
  RunResult r = run_tinkra_in(dir, {"--watch", "-", "out.wav"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("standard input cannot be watched"), std::string::npos) << r.err;
  r = run_tinkra_in(dir, {"--watch", "song.mml", "-"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("standard output cannot take"), std::string::npos) << r.err;
  EXPECT_EQ(dir.list(), std::vector<std::string>{"song.mml"});
}

}  // namespace
}  // namespace tinkra::testing
