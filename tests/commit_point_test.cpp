// The rename is the commit point. A signal that comes before it leaves the
// old file and ends the run by the signal; one that comes during or after it
// finds the work done, and the run ends as a completed run. Every signal
// whose default is to end the process cleans up first. Calls are held,
// failed or logged with the fault shim.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sched.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "support/fault_shim.h"
#include "support/live_run.h"
#include "support/process.h"
#include "support/song_run.h"

namespace tinkra::testing {
namespace {

using Names = std::vector<std::string>;

constexpr std::size_t kNoteFile = 44 + 11048;  // "C4" at 22050 Hz

bool wait_for(const TempDir& dir, const std::string& name) {
  for (int i = 0; i < 1000; ++i) {
    if (dir.exists(name)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Runs "song.mml" over an old song.WAV with `call` held for 700 ms, and sends
// `sig` while it is held.
RunResult signal_while_held(const TempDir& dir, const std::string& call,
                            int sig) {
  TempDir control;
  dir.write("song.mml", "C4\n");
  dir.write("song.WAV", kOldWave);
  int pid = start_tinkra(dir, {"song.mml"},
                         with_fault(holding(call, 700, control.file("held"))));
  EXPECT_TRUE(wait_for(control, "held")) << call;
  kill(pid, sig);
  return wait_tinkra(dir, pid);
}

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

TEST(CommitPoint, ASignalDuringTheRenameEndsAsACompletedRun) {
  for (int sig : kInterrupts) {
    TempDir dir;
    RunResult r = signal_while_held(dir, "rename", sig);
    EXPECT_EQ(r.signal, 0) << strsignal(sig);
    EXPECT_EQ(r.status, 0) << strsignal(sig);
    EXPECT_TRUE(r.out.ends_with("\nCompleted.\n")) << r.out;
    EXPECT_EQ(dir.read("song.WAV").size(), kNoteFile) << strsignal(sig);
    EXPECT_EQ(dir.list(), (Names{"song.WAV", "song.mml"}));
  }
}

TEST(CommitPoint, ASignalWhileTheFileIsFlushedLeavesTheOldFile) {
  // The flush comes just before the rename.
  for (int sig : kInterrupts) {
    TempDir dir;
    RunResult r = signal_while_held(dir, "fsync", sig);
    EXPECT_EQ(r.signal, sig) << strsignal(sig);
    EXPECT_EQ(dir.read("song.WAV"), kOldWave) << strsignal(sig);
    EXPECT_EQ(dir.list(), (Names{"song.WAV", "song.mml"}));
  }
}

TEST(CommitPoint, ASignalRemovesTheTemporaryOfEveryOutput) {
  // Nine outputs at once: the mix, six stems, the MIDI file and the events,
  // each over an old file, and the run held at the flush of the first.
  TempDir dir;
  TempDir control;
  dir.write("song.mml", "C4, D4, E4, F4, G4, A4\n");
  const Names old = {"song.1.WAV", "song.2.WAV", "song.3.WAV", "song.4.WAV", "song.5.WAV",
                     "song.6.WAV", "song.WAV", "song.jsonl", "song.mid"};
  for (const std::string& name : old) dir.write(name, kOldWave);
  int pid = start_tinkra(dir, {"--stems", "--midi=song.mid", "--events=song.jsonl", "song.mml"},
                         with_fault(holding("fsync", 60000, control.file("held"))));
  ASSERT_TRUE(wait_for(control, "held"));
  std::size_t temporaries = 0;
  for (const std::string& name : dir.list()) temporaries += name.starts_with(".tinkra-");
  EXPECT_EQ(temporaries, old.size());
  kill(pid, SIGTERM);
  RunResult r = wait_tinkra(dir, pid);
  EXPECT_EQ(r.signal, SIGTERM);
  Names expected = old;
  expected.push_back("song.mml");
  EXPECT_EQ(dir.list(), expected);
  for (const std::string& name : old) EXPECT_EQ(dir.read(name), kOldWave) << name;
}

// A conversion in the middle of its work (its score a FIFO the test feeds,
// its temporary file holding samples) ended by a signal: the temporary file
// goes, an old file stays as it was, and the run dies by the signal.
TEST(CommitPoint, EveryTerminatingSignalRemovesTheUnfinishedFile) {
  struct Row {
    int sig;
    bool old_file;
  };
  for (const Row& r : std::vector<Row>{
           {SIGINT, false}, {SIGTERM, true},  {SIGHUP, true},
           {SIGQUIT, true}, {SIGUSR1, true},  {SIGUSR2, true},
           {SIGALRM, true}, {SIGVTALRM, true}, {SIGPROF, true},
           {SIGXCPU, true}, {SIGXFSZ, true},
       }) {
    TempDir dir;
    if (r.old_file) dir.write("live.WAV", kOldWave);
    LiveRun run(dir, "live.mml");
    EXPECT_FALSE(run.temporary().empty()) << strsignal(r.sig);
    RunResult result = run.stop(r.sig);
    EXPECT_EQ(result.signal, r.sig) << strsignal(r.sig);
    Names expected{"live.mml"};
    if (r.old_file) expected.insert(expected.begin(), "live.WAV");
    EXPECT_EQ(dir.list(), expected) << strsignal(r.sig);
    if (r.old_file) {
      EXPECT_EQ(dir.read("live.WAV"), kOldWave) << strsignal(r.sig);
    }
  }
}

// The band-limited rendering's threads and the background writer block
// every signal, so the handlers run on the converting thread, which holds
// them back while the finished file takes its name.
TEST(CommitPoint, OnlyTheConvertingThreadTakesSignals) {
  TempDir dir;
  LiveRun run(dir, "live.mml", {"--band-limited", "--threads=4"});
  const std::string tasks = "/proc/" + std::to_string(run.pid()) + "/task";
  int others = 0;
  for (const auto& task : std::filesystem::directory_iterator(tasks)) {
    if (task.path().filename() == std::to_string(run.pid())) continue;
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line) && line.rfind("SigBlk:", 0) != 0) {
    }
    const unsigned long long blocked = std::stoull(line.substr(7), nullptr, 16);
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                    SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF}) {
      EXPECT_TRUE((blocked >> (sig - 1)) & 1) << "thread " << task.path().filename() << " takes "
                                               << strsignal(sig);
    }
    ++others;
  }
  EXPECT_GE(others, 4);  // the writer and three helpers (and a sanitizer's own)
  const RunResult result = run.stop(SIGINT);
  EXPECT_EQ(result.signal, SIGINT);
  EXPECT_EQ(dir.list(), Names{"live.mml"});
}

// Without --threads the band-limited rendering takes as many threads as the
// processors the process may run on: held to one, it starts no helper.
TEST(CommitPoint, AProcessHeldToOneProcessorStartsNoHelper) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &saved)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);  // the run inherits it
  TempDir dir;
  LiveRun run(dir, "live.mml", {"--band-limited"});
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
  const std::string tasks = "/proc/" + std::to_string(run.pid()) + "/task";
  const auto threads = std::distance(std::filesystem::directory_iterator(tasks),
                                     std::filesystem::directory_iterator());
  EXPECT_LE(threads, 3);  // the converting thread and the writer (and a sanitizer's own)
  EXPECT_EQ(run.finish().status, 0);
}

// A signal ignored when the program starts (as a shell's background job has
// SIGINT ignored) stays ignored: the run sent it midway completes.
TEST(CommitPoint, ASignalIgnoredAtStartStaysIgnored) {
  for (int sig : {SIGINT, SIGUSR1, SIGQUIT, SIGTERM}) {
    TempDir dir;
    Launch launch;
    launch.ignored = {sig};
    LiveRun run(dir, "bg.mml", {}, launch);
    EXPECT_FALSE(run.temporary().empty()) << strsignal(sig);
    kill(run.pid(), sig);
    RunResult r = run.finish();
    EXPECT_EQ(r.signal, 0) << strsignal(sig);
    EXPECT_EQ(r.status, 0) << strsignal(sig);
    EXPECT_EQ(dir.read("bg.WAV").size(), kLiveFileSize) << strsignal(sig);
  }
}

std::vector<std::string> lines_of(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The calls that put the file in place, in the order they were made.
std::vector<std::string> commit_calls(const std::string& log) {
  std::vector<std::string> calls;
  for (const std::string& line : lines_of(log)) {
    if (line.starts_with("fchmod") || line.starts_with("fsync") ||
        line.starts_with("rename")) {
      calls.push_back(line);
    }
  }
  return calls;
}

std::string octal_mode(const std::string& path) {
  struct stat st{};
  EXPECT_EQ(stat(path.c_str(), &st), 0);
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return text;
}

TEST(CommitPoint, AReplacementIsFlushedThenRenamedThenItsDirectoryFlushed) {
  TempDir dir;
  TempDir control;
  dir.write("song.mml", "C4\n");
  dir.write("song.WAV", kOldWave);
  ASSERT_EQ(chmod(dir.file("song.WAV").c_str(), 0604), 0);
  struct stat where{};
  ASSERT_EQ(stat(dir.path().c_str(), &where), 0);
  RunResult r = run_tinkra(dir, {"song.mml"}, with_fault(logging(control.file("log"))));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(commit_calls(control.file("log")),
            (Names{"fchmod 0604", "fsync", "rename",
                   "fsync-dir " + std::to_string(where.st_ino)}));
}

TEST(CommitPoint, ANewFileTakesItsModeJustBeforeTheRename) {
  // Nothing is replaced, so nothing has to be flushed first.
  TempDir dir;
  TempDir control;
  dir.write("song.mml", "C4\n");
  RunResult r = run_tinkra(dir, {"song.mml"}, with_fault(logging(control.file("log"))));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(commit_calls(control.file("log")),
            (Names{"fchmod " + octal_mode(dir.file("song.WAV")), "rename"}));
}

TEST(CommitPoint, AFailedChmodFailsTheRunBeforeTheRename) {
  for (bool old_file : {true, false}) {
    TempDir dir;
    RunResult r = run_song_with_fault(dir, old_file, failing("fchmod", EPERM));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.ends_with("\nfile write error.")) << r.out;
    expect_left_as_it_was(dir, old_file);
  }
}

}  // namespace
}  // namespace tinkra::testing
