// The files of a run with --stems take their names together: every new file
// or none, one run's whole set when several runs race for the same names,
// and never a file that the run reads, or writes under another name.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "support/fault_shim.h"
#include "support/other_user.h"
#include "support/process.h"

namespace tinkra::testing {
namespace {

using Names = std::vector<std::string>;

const std::string kTwoVoices = "T120 C4, E4\n";
constexpr std::size_t kTwoVoicesFile = 44 + 11048;  // a quarter at T120
const Names kWholeSet = {"song.1.WAV", "song.2.WAV", "song.WAV", "song.mml"};

// Every name in the directory with what it holds: a link's target, a
// small file's bytes, a larger file's size.
std::vector<std::pair<std::string, std::string>> snapshot(const TempDir& dir) {
  std::vector<std::pair<std::string, std::string>> result;
  for (const std::string& name : dir.list()) {
    struct stat st{};
    lstat(dir.file(name).c_str(), &st);
    std::string held;
    if (S_ISLNK(st.st_mode)) {
      char target[4096];
      ssize_t n = readlink(dir.file(name).c_str(), target, sizeof target);
      held = "-> " + std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0);
    } else if (S_ISREG(st.st_mode)) {
      held = dir.read(name);
      if (held.size() > 64) held = std::to_string(held.size()) + " bytes";
    } else {
      held = "(directory)";
    }
    result.emplace_back(name, held);
  }
  return result;
}

TEST(StemsCommit, NamesThatReachTheScoreOrEachOtherAreRefusedBeforeAnythingIsWritten) {
  struct Case {
    std::string what;
    std::function<void(const TempDir&)> setup;
    std::vector<std::string> words;
    std::string err;
  };
  auto link = [](const TempDir& dir, const char* target, const char* name) {
    ASSERT_EQ(symlink(target, dir.file(name).c_str()), 0) << name;
  };
  const std::vector<Case> cases = {
      {"a stem's name is the score's",
       [](const TempDir& dir) { dir.write("tune.1.mml", kTwoVoices); },
       // (--output: a second name ending in .mml is refused before this)
       {"--stems", "--output=tune.mml", "tune.1.mml"},
       "tinkra: the stem tune.1.mml is the same file as the score tune.1.mml\n"},
      {"a stem links to the score",
       [&](const TempDir& dir) { link(dir, "song.mml", "song.2.WAV"); },
       {"--stems", "song.mml"},
       "tinkra: the stem song.2.WAV is the same file as the score song.mml\n"},
      {"a stem is a hard link of the score",
       [](const TempDir& dir) {
         ASSERT_EQ(::link(dir.file("song.mml").c_str(), dir.file("song.1.WAV").c_str()), 0);
       },
       {"--stems", "song.mml"},
       "tinkra: the stem song.1.WAV is the same file as the score song.mml\n"},
      {"a stem links to the mix, which does not exist yet",
       [&](const TempDir& dir) { link(dir, "song.WAV", "song.2.WAV"); },
       {"--stems", "song.mml"},
       "tinkra: the stem song.2.WAV is the same file as the output song.WAV\n"},
      {"a stem links to the old mix",
       [&](const TempDir& dir) {
         dir.write("song.WAV", "old mix");
         link(dir, "./song.WAV", "song.2.WAV");
       },
       {"--stems", "song.mml"},
       "tinkra: the stem song.2.WAV is the same file as the output song.WAV\n"},
      {"two stems land on one new name through a linked directory",
       [&](const TempDir& dir) {
         ASSERT_EQ(mkdir(dir.file("real").c_str(), 0755), 0);
         link(dir, "real", "alias");
         link(dir, "alias/x.WAV", "song.1.WAV");
         link(dir, "real/x.WAV", "song.2.WAV");
       },
       {"--stems", "song.mml"},
       "tinkra: the stem song.2.WAV is the same file as the stem song.1.WAV\n"},
      {"the gnu form names the stem first",
       [&](const TempDir& dir) { link(dir, "song.mml", "song.2.WAV"); },
       {"--diagnostics=gnu", "--stems", "song.mml"},
       "song.2.WAV: the stem is the same file as the score song.mml\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("song.mml", kTwoVoices);
    c.setup(dir);
    auto before = snapshot(dir);
    RunResult r = run_tinkra_in(dir, c.words);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(snapshot(dir), before) << c.what;
  }
}

// The old set, or part of it: "song.2.WAV" is new when `all_old` is false.
void write_old_set(const TempDir& dir, bool all_old) {
  dir.write("song.mml", kTwoVoices);
  dir.write("song.WAV", "old mix");
  dir.write("song.1.WAV", "old stem 1");
  if (all_old) dir.write("song.2.WAV", "old stem 2");
}

TEST(StemsCommit, AFailedRenameAfterTheFirstLeavesEveryOldFile) {
  // The mix takes its name first, then the stems in order; the rename that
  // fails is the second or the third, after the first ones went through.
  for (bool all_old : {true, false}) {
    for (int skip : {1, 2}) {
      TempDir dir;
      write_old_set(dir, all_old);
      auto before = snapshot(dir);
      RunResult r = run_tinkra(dir, {"--diagnostics=gnu", "--quiet", "--stems", "song.mml"},
                               with_fault(failing_after("rename", skip, EIO)));
      const std::string failed = "song." + std::to_string(skip) + ".WAV";
      EXPECT_EQ(r.status, 1) << skip;
      EXPECT_EQ(r.err, failed + ": cannot rename the temporary file to " + failed +
                           ": Input/output error\n");
      EXPECT_EQ(snapshot(dir), before) << "all old: " << all_old << ", skip " << skip;
    }
  }
  // The default form keeps its line.
  TempDir dir;
  write_old_set(dir, true);
  auto before = snapshot(dir);
  RunResult r = run_tinkra(dir, {"--quiet", "--stems", "song.mml"},
                           with_fault(failing_after("rename", 1, EIO)));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "\nfile write error.\n");
  EXPECT_EQ(snapshot(dir), before);
}

TEST(StemsCommit, WhereTheFileSystemCannotExchangeASecondLinkServes) {
  // Every rename with flags fails as on a file system without them.
  for (bool all_old : {true, false}) {
    TempDir dir;
    write_old_set(dir, all_old);
    RunResult r = run_tinkra(dir, {"--quiet", "--stems", "song.mml"},
                             with_fault(failing("renameat2", EINVAL)));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.list(), kWholeSet);
    for (const char* name : {"song.WAV", "song.1.WAV", "song.2.WAV"}) {
      EXPECT_EQ(dir.read(name).size(), kTwoVoicesFile) << name;
    }
  }
}

TEST(StemsCommit, AStemThisUserMayNotReplaceInAStickyDirectoryLeavesEveryOldFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  // The other user runs the program where the build put it: a directory
  // above it closed to others (a checkout under a home of mode 700) keeps
  // it out.
  const int reach = as_other_user([] { return access(TINKRA_BINARY, X_OK) == 0 ? 0 : errno; });
  if (reach < 0) GTEST_SKIP() << "cannot act as uid " << kOtherUser;
  if (reach != 0) {
    GTEST_SKIP() << "uid " << kOtherUser << " cannot run " << TINKRA_BINARY << " ("
                 << std::strerror(reach) << "): a directory above it is closed to other users";
  }
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 01777), 0);
  write_old_set(dir, true);
  for (const char* mine : {"song.WAV", "song.1.WAV"}) {
    ASSERT_EQ(chown(dir.file(mine).c_str(), kOtherUser, kOtherUser), 0);
  }
  // Writable by everyone, but in a sticky directory only its owner (root)
  // may rename over it.
  ASSERT_EQ(chmod(dir.file("song.2.WAV").c_str(), 0666), 0);
  auto before = snapshot(dir);
  int status = as_other_user([&dir] {
    RunResult r = run_tinkra_in(dir, {"--diagnostics=gnu", "--quiet", "--stems", "song.mml"});
    std::ofstream(dir.file("err.txt")) << r.err;
    return r.status;
  });
  if (status < 0) GTEST_SKIP() << "cannot act as uid " << kOtherUser;
  EXPECT_EQ(status, 1);
  EXPECT_EQ(dir.read("err.txt"),
            "song.2.WAV: cannot rename the temporary file to song.2.WAV: "
            "Operation not permitted\n");
  unlink(dir.file("err.txt").c_str());
  EXPECT_EQ(snapshot(dir), before);
}

std::vector<std::string> lines_of(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(StemsCommit, EveryFileIsRenamedBeforeTheDirectoryIsFlushedOnce) {
  for (bool all_old : {true, false}) {
    TempDir dir;
    TempDir control;
    write_old_set(dir, all_old);
    struct stat where{};
    ASSERT_EQ(stat(dir.path().c_str(), &where), 0);
    RunResult r = run_tinkra(dir, {"--quiet", "--stems", "song.mml"},
                             with_fault(logging(control.file("log"))));
    EXPECT_EQ(r.status, 0) << r.err;
    Names calls;
    for (const std::string& line : lines_of(control.file("log"))) {
      if (line.starts_with("rename") || line.starts_with("fsync-dir")) calls.push_back(line);
    }
    EXPECT_EQ(calls, (Names{"rename", "rename", "rename",
                            "fsync-dir " + std::to_string(where.st_ino)}));
    EXPECT_EQ(dir.list(), kWholeSet);
    EXPECT_EQ(dir.read("song.2.WAV").size(), kTwoVoicesFile);
  }
}

TEST(StemsCommit, ASignalDuringTheRenamesEndsAsACompletedRunWithEveryFile) {
  TempDir dir;
  TempDir control;
  write_old_set(dir, true);
  int pid = start_tinkra(dir, {"--stems", "song.mml"},
                         with_fault(holding("rename", 700, control.file("held"))));
  for (int i = 0; i < 1000 && !control.exists("held"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(control.exists("held"));
  kill(pid, SIGTERM);
  RunResult r = wait_tinkra(dir, pid);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.err.ends_with("\nCompleted.\n")) << r.err;
  EXPECT_EQ(dir.list(), kWholeSet);
  for (const char* name : {"song.WAV", "song.1.WAV", "song.2.WAV"}) {
    EXPECT_EQ(dir.read(name).size(), kTwoVoicesFile) << name;
  }
}

TEST(StemsCommit, RunsRacingForTheSameNamesLeaveOneRunsWholeSet) {
  // Fifty runs at once, each with its own tempo, so that the length of
  // every file tells which run wrote it: the mix and the stems of one run
  // are all of one length. Every rename is held a little, so that the
  // commits of the runs surely meet.
  Fault slow;
  slow.call = "rename";
  slow.delay_ms = 4;
  std::string exports;
  for (const std::string& setting : with_fault(slow).environment) {
    std::size_t equals = setting.find('=');
    exports += "export " + setting.substr(0, equals) + "=\"" + setting.substr(equals + 1) +
               "\"; ";
  }
  constexpr int kRounds = 3;
  for (int round = 0; round < kRounds; ++round) {
    TempDir dir;
    RunResult r = run_shell_in(
        dir,
        "for i in $(seq 0 49); do printf \"T%d L1 CDEFGAB, EFGABCD\\n\" $((100 + i)) "
        "> s$i.mml; done; " +
            exports +
            "pids=; for i in $(seq 0 49); do $TINKRA --quiet --stems s$i.mml out.wav & "
            "pids=\"$pids $!\"; done; failed=0; "
            "for p in $pids; do wait $p || failed=$((failed + 1)); done; echo $failed");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "0\n") << r.err;
    std::size_t mix = dir.read("out.wav").size();
    EXPECT_EQ(dir.read("out.1.wav").size(), mix) << "round " << round;
    EXPECT_EQ(dir.read("out.2.wav").size(), mix) << "round " << round;
    EXPECT_EQ(dir.list().size(), 50u + 3u);  // no temporary file stays
  }
}

TEST(StemsCommit, AnOldFileThatCannotBeGivenBackIsKeptAndNamed) {
  // The second rename fails, and so does the one that would give the mix's
  // old file back.
  TempDir dir;
  write_old_set(dir, true);
  Fault fault = failing_after("rename", 1, EIO);
  fault.times = 2;
  RunResult r = run_tinkra(dir, {"--diagnostics=gnu", "--quiet", "--stems", "song.mml"},
                           with_fault(fault));
  EXPECT_EQ(r.status, 1);
  std::string kept;
  for (const std::string& name : dir.list()) {
    if (name.starts_with(".tinkra-")) kept = name;
  }
  ASSERT_FALSE(kept.empty()) << r.err;
  EXPECT_EQ(dir.read(kept), "old mix");
  EXPECT_EQ(r.err, "song.WAV: the old file is kept as ./" + kept +
                       "\nsong.1.WAV: cannot rename the temporary file to song.1.WAV: "
                       "Input/output error\n");
  EXPECT_EQ(dir.read("song.1.WAV"), "old stem 1");
  EXPECT_EQ(dir.read("song.2.WAV"), "old stem 2");
}

TEST(StemsCommit, AnOldFileThatCannotBeRemovedAfterTheCommitIsNamed) {
  // The first removal is the old mix's, under the temporary name it was
  // exchanged to: the new pair is in place, and the old mix stays there.
  for (bool gnu : {false, true}) {
    TempDir dir;
    write_old_set(dir, true);
    dir.write("song.mid", "old notes");
    Names words = {"--quiet", "--midi=song.mid", "song.mml"};
    if (gnu) words.insert(words.begin(), "--diagnostics=gnu");
    RunResult r = run_tinkra(dir, words, with_fault(failing("unlinkat", EIO, 1)));
    EXPECT_EQ(r.status, 0) << r.err;
    std::string kept;
    for (const std::string& name : dir.list()) {
      if (name.starts_with(".tinkra-")) kept = name;
    }
    ASSERT_FALSE(kept.empty()) << r.err;
    EXPECT_TRUE(dir.read(kept) == "old mix") << kept;
    EXPECT_EQ(r.err, gnu ? "song.WAV: the old file cannot be removed; it is kept as ./" + kept +
                               ": Input/output error\n"
                         : "tinkra: the old song.WAV is kept as ./" + kept + "\n");
    EXPECT_EQ(dir.read("song.WAV").size(), kTwoVoicesFile);
    EXPECT_NE(dir.read("song.mid"), "old notes");
  }
}

TEST(StemsCommit, AnOldStemOfAVoiceThatDoesNotSoundIsLeftAndNamed) {
  // An earlier run of a score with three voices wrote song.3.WAV; this one
  // has two.
  for (bool gnu : {false, true}) {
    TempDir dir;
    write_old_set(dir, true);
    dir.write("song.3.WAV", "old stem 3");
    Names words = {"--quiet", "--stems", "song.mml"};
    if (gnu) words.insert(words.begin(), "--diagnostics=gnu");
    RunResult r = run_tinkra_in(dir, words);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              gnu ? "song.3.WAV: warning: left from an earlier run: voice 3 does not sound in "
                    "this one (it is not a stem of this mix; remove it)\n"
                  : "tinkra: warning: song.3.WAV is left from an earlier run: voice 3 does not "
                    "sound in this one\n");
    EXPECT_EQ(dir.read("song.3.WAV"), "old stem 3");
    EXPECT_EQ(dir.list(), (Names{"song.1.WAV", "song.2.WAV", "song.3.WAV", "song.WAV", "song.mml"}));
  }
}

}  // namespace
}  // namespace tinkra::testing
