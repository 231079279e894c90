// The WAVE file on disk, end to end: replaced only when complete, never lost,
// never half-written; the real binary in a directory of the test's own.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/live_run.h"
#include "support/process.h"

namespace tinkra::testing {
namespace {

using Names = std::vector<std::string>;

// Far shorter than any WAVE file made here, so neither its bytes nor its size can be mistaken for
// a new output. The tests run the binary in a fresh TempDir, then look at its status, its console
// text and what is left in the directory; the full listing is what reveals a leftover temporary
// file.
const std::string kOld = "the user's previous file";

// Uses lstat, so a symbolic link is reported as itself and not as its target. The result holds
// both file type and permission bits, so callers mask it with 07777 or use the S_IS macros. If
// lstat fails, the test is marked failed and 0 is returned.
mode_t mode_of(const std::string& path) {
  struct stat st{};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode;
}

// A character device node inside the test's directory, or false where this
// user may not make one.
bool make_device(const TempDir& dir, const std::string& name, int minor) {
  // Major number 1 is Linux's memory devices: minor 3 is the null device, minor 7 the full one.
  // Making a node usually needs privileges, so callers skip the test on false.
  return mknod(dir.file(name).c_str(), S_IFCHR | 0666, makedev(1, minor)) == 0;
}

// In the second score three whole notes make 3 x 44192 = 132576 samples, about sixteen buffers,
// before V99 stops it.
TEST(OutputFile, AScoreErrorLeavesTheOldFileByteForByte) {
  // The second score errs only after several 8192-byte buffers were written.
  for (const std::string score : {"C4\nT300\n", "C1C1C1\nV99\n"}) {
    TempDir dir;
    dir.write("song.mml", score);
    dir.write("song.WAV", kOld);
    RunResult r = run_tinkra_in(dir, {"song.mml"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(dir.read("song.WAV"), kOld);
    // The expected lists are in byte order, capitals first, so song.WAV comes before song.mml.
    EXPECT_EQ(dir.list(), (Names{"song.WAV", "song.mml"}));  // no temporary
  }
}

TEST(OutputFile, AFailedRunCreatesNothing) {
  TempDir dir;
  dir.write("song.mml", "C4\nX\nR+\n");
  RunResult r = run_tinkra_in(dir, {"song.mml"});
  EXPECT_EQ(r.status, 1);
  // The X on the second line does not end the run; the last message has to be the one for R+ on
  // the third.
  EXPECT_TRUE(r.out.ends_with("\nerror: \"R+\""));
  EXPECT_EQ(dir.list(), (Names{"song.mml"}));
}

TEST(OutputFile, ReplacingKeepsThePermissionBits) {
  TempDir dir;
  dir.write("song.mml", "C4\n");
  dir.write("song.WAV", kOld);
  // An unusual mode, so that keeping it can be told from creating afresh: under a mask of 022 a
  // new file would get 0644.
  ASSERT_EQ(chmod(dir.file("song.WAV").c_str(), 0604), 0);
  RunResult r = run_tinkra_in(dir, {"song.mml"});
  EXPECT_EQ(r.status, 0);
  // A 44-byte header, then one byte a sample: a quarter at T120 is 1789772 ticks, 11048 samples of
  // 162 ticks when rounded up.
  EXPECT_EQ(dir.read("song.WAV").size(), 44u + 11048u);
  EXPECT_EQ(mode_of(dir.file("song.WAV")) & 07777, 0604u);
  EXPECT_EQ(dir.list(), (Names{"song.WAV", "song.mml"}));
}

TEST(OutputFile, ANewFileGetsThePermissionsOfAPlainCreate) {
  TempDir dir;
  dir.write("song.mml", "C4\n");
  // The mask can only be read by setting it, so it is put back at once, before the child process
  // inherits it. With 022 the expected mode is 0666 & ~022 = 0644.
  mode_t mask = umask(022);
  umask(mask);
  RunResult r = run_tinkra_in(dir, {"song.mml"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(mode_of(dir.file("song.WAV")) & 07777, 0666u & ~mask);
}

TEST(OutputFile, ASymbolicLinkIsFollowedAndKept) {
  TempDir dir;
  dir.write("song.mml", "C4\n");
  ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
  dir.write("sub/real.wav", kOld);
  ASSERT_EQ(symlink("sub/real.wav", dir.file("link.wav").c_str()), 0);
  ASSERT_EQ(symlink("nowhere.wav", dir.file("sub/dangling.wav").c_str()), 0);

  EXPECT_EQ(run_tinkra_in(dir, {"song.mml", "link.wav"}).status, 0);
  EXPECT_TRUE(S_ISLNK(mode_of(dir.file("link.wav"))));
  EXPECT_EQ(dir.read("sub/real.wav").size(), 44u + 11048u);

  // A dangling link: the file it names is created, relative to the link.
  EXPECT_EQ(run_tinkra_in(dir, {"song.mml", "sub/dangling.wav"}).status, 0);
  EXPECT_TRUE(S_ISLNK(mode_of(dir.file("sub/dangling.wav"))));
  EXPECT_EQ(dir.read("sub/nowhere.wav").size(), 44u + 11048u);
  // No nowhere.wav at the top level: the link's target was not taken relative to the working
  // directory.
  EXPECT_EQ(dir.list(), (Names{"link.wav", "song.mml", "sub"}));
}

// Writing into the old file in place would change keep.wav as well, since both names share one
// inode. After the run keep.wav must hold the old inode alone, with a link count of 1.
TEST(OutputFile, ReplacingGivesTheNameANewFileAndLeavesOtherHardLinks) {
  TempDir dir;
  dir.write("song.mml", "C4\n");
  dir.write("song.WAV", kOld);
  ASSERT_EQ(link(dir.file("song.WAV").c_str(), dir.file("keep.wav").c_str()), 0);
  EXPECT_EQ(run_tinkra_in(dir, {"song.mml"}).status, 0);
  EXPECT_EQ(dir.read("song.WAV").size(), 44u + 11048u);
  EXPECT_EQ(dir.read("keep.wav"), kOld);
  struct stat name{};
  struct stat other{};
  ASSERT_EQ(stat(dir.file("song.WAV").c_str(), &name), 0);
  ASSERT_EQ(stat(dir.file("keep.wav").c_str(), &other), 0);
  EXPECT_NE(name.st_ino, other.st_ino);
  EXPECT_EQ(other.st_nlink, 1u);
  EXPECT_EQ(dir.list(), (Names{"keep.wav", "song.WAV", "song.mml"}));
}

TEST(OutputFile, ADeviceIsWrittenDirectly) {
  TempDir dir;
  if (!make_device(dir, "null", 3)) GTEST_SKIP() << "mknod not permitted";
  dir.write("song.mml", "C4\n");
  RunResult r = run_tinkra_in(dir, {"song.mml", "null"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.ends_with("\nCompleted.\n"));
  // Had a finished file been renamed over the node, as happens with a regular output, the name
  // would no longer be a character device.
  EXPECT_TRUE(S_ISCHR(mode_of(dir.file("null"))));
  EXPECT_EQ(dir.list(), (Names{"null", "song.mml"}));
}

// Writes to the full device fail with "no space left", while opening it succeeds, so the error has
// to come from writing. The node stays in place for both scores.
TEST(OutputFile, AFullDeviceIsAWriteError) {
  TempDir dir;
  if (!make_device(dir, "full", 7)) GTEST_SKIP() << "mknod not permitted";
  for (const std::string score : {"C4\n", "C1C1\n"}) {  // at the end; mid-run
    dir.write("song.mml", score);
    RunResult r = run_tinkra_in(dir, {"song.mml", "full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.ends_with("\nfile write error.")) << r.out;
    EXPECT_TRUE(S_ISCHR(mode_of(dir.file("full"))));
    EXPECT_EQ(dir.list(), (Names{"full", "song.mml"}));
  }
}

TEST(OutputFile, EveryReasonItCannotBeOpenedIsAnOpenError) {
  TempDir dir;
  dir.write("song.mml", "C4\n");
  ASSERT_EQ(mkdir(dir.file("adir").c_str(), 0755), 0);
  // One byte past the 255 that common Linux file systems allow for a name.
  const std::string long_name(256, 'n');  // fits the name rule, not the disk
  // In order: a directory, a missing parent, a parent that is a regular file, the overlong name
  // and an empty one. The c_str() gives the list a single element type; a std::string among
  // literals would not compile.
  for (const std::string name : {"adir", "nodir/x.wav", "song.mml/x.wav",
                                 long_name.c_str(),
                                 ""}) {  // refused before the score is read
    RunResult r = run_tinkra_in(dir, {"song.mml", name});
    EXPECT_EQ(r.out, "file \"" + name + "\" open error.");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(dir.list(), (Names{"adir", "song.mml"}));
  }
}

TEST(OutputFile, ClosedStandardDescriptorsNeverBecomeTheFiles) {
  // With 0 and 1 closed, the score and the WAVE file would otherwise get
  // those numbers, and the console's bytes would land in the WAVE file.
  TempDir dir;
  dir.write("song.mml", "C4\n");
  RunResult r = run_tinkra_closed(dir, {"song.mml"});
  EXPECT_EQ(r.status, 0);
  std::string wav = dir.read("song.WAV");
  // The exact size shows that no console bytes were added to the file; the search below catches
  // any that overwrote sound bytes instead.
  ASSERT_EQ(wav.size(), 44u + 11048u);
  EXPECT_EQ(wav.find("Completed"), std::string::npos);
}

TEST(OutputFile, AScoreThatIsADirectoryIsAReadError) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("dir.mml").c_str(), 0755), 0);
  RunResult r = run_tinkra_in(dir, {"dir.mml"});
  // Linux lets a directory be opened for reading and fails only the read, so the progress line
  // comes first and the message is a read error, not an open error.
  EXPECT_EQ(r.out, "Now reading lines #1\n\x1b[1A\nfile read error.");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(dir.list(), (Names{"dir.mml"}));
}

// Given alone, SONG.WAV gets an output name made from its own, which is the same name again. The
// second case reaches it through a link, where the names differ, so the files themselves have to
// be compared. The score must survive both.
TEST(OutputFile, TheScoreIsNeverItsOwnOutput) {
  TempDir dir;
  dir.write("SONG.WAV", "C4\n");
  ASSERT_EQ(symlink("SONG.WAV", dir.file("alias.wav").c_str()), 0);
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"SONG.WAV"},
        std::vector<std::string>{"SONG.WAV", "alias.wav"}}) {
    RunResult r = run_tinkra_in(dir, words);
    EXPECT_EQ(r.out, "error: input and output are the same file.");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(dir.read("SONG.WAV"), "C4\n");
  }
}

}  // namespace
}  // namespace tinkra::testing
