// The temporary file the WAVE file is written to: private while it is
// written, under a name nobody can plant beforehand, and a clear failure
// when none can be made.

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "cli/output_file.h"
#include "support/fault_shim.h"
#include "support/live_run.h"
#include "support/other_user.h"
#include "support/process.h"
#include "support/song_run.h"

namespace tinkra::testing {
namespace {

using Names = std::vector<std::string>;

struct stat status_of(const std::string& path) {
  struct stat st{};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

// A directory another user can look into, with a file that user may read
// (so that a refusal below is the temporary file's own doing).
bool open_to_other_user(const TempDir& dir) {
  dir.write("readable", "x");
  return chmod(dir.path().c_str(), 0755) == 0 &&
         chmod(dir.file("readable").c_str(), 0644) == 0 &&
         open_as_other_user(dir.file("readable")) == 0;
}

TEST(TemporaryFile, AnotherUserCannotOpenItWhileItIsWritten) {
  struct Case {
    const char* what;
    bool old_file;
    mode_t old_mode;
    bool owned_by_other;  // the old file belongs to the other user
    mode_t final_mode;
  };
  const Case cases[] = {
      {"a new name", false, 0, false, 0644},
      {"replacing a 0644 file", true, 0644, false, 0644},
      {"replacing a 0600 file", true, 0600, false, 0600},
      {"replacing the other user's 0600 file", true, 0600, true, 0600},
  };
  mode_t mask = umask(022);  // the run's new file is 0644
  for (const Case& c : cases) {
    TempDir dir;
    if (!open_to_other_user(dir)) {
      umask(mask);
      GTEST_SKIP() << "this machine does not let the test act as uid "
                   << kOtherUser << " in " << dir.path();
    }
    if (c.old_file) {
      dir.write("live.WAV", kOldWave);
      ASSERT_EQ(chmod(dir.file("live.WAV").c_str(), c.old_mode), 0);
      if (c.owned_by_other) {
        ASSERT_EQ(chown(dir.file("live.WAV").c_str(), kOtherUser, kOtherUser), 0);
      }
    }
    LiveRun run(dir, "live.mml");
    ASSERT_FALSE(run.temporary().empty()) << c.what;
    EXPECT_EQ(open_as_other_user(dir.file(run.temporary())), EACCES) << c.what;
    struct stat temp = status_of(dir.file(run.temporary()));
    EXPECT_EQ(temp.st_mode & 07777, 0600u) << c.what;
    EXPECT_EQ(temp.st_uid, geteuid()) << c.what;
    RunResult r = run.finish();
    EXPECT_EQ(r.status, 0) << c.what;
    struct stat done = status_of(dir.file("live.WAV"));
    EXPECT_EQ(done.st_mode & 07777, c.final_mode) << c.what;
    EXPECT_EQ(done.st_uid, c.owned_by_other ? kOtherUser : geteuid()) << c.what;
  }
  umask(mask);
}

TEST(TemporaryFile, PlantedNamesDoNotStopARun) {
  // Another user who knows the process number plants every name a
  // predictable scheme would try, before the run makes its file.
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("live.mml").c_str(), 0644), 0);
  int pid = start_tinkra_in(dir, {"live.mml"});  // waits for the score
  Names planted;
  for (int i = 0; i < 100; ++i) {
    std::string name = ".tinkra-" + std::to_string(pid) + "-" + std::to_string(i) + ".tmp";
    dir.write(name, "planted");
    if (geteuid() == 0) {
      ASSERT_EQ(chown(dir.file(name).c_str(), kOtherUser, kOtherUser), 0);
    }
    planted.push_back(name);
  }
  int fd = open(dir.file("live.mml").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "C4\n", 3), 3);
  close(fd);
  RunResult r = wait_tinkra(dir, pid);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.ends_with("\nCompleted.\n")) << r.out;
  EXPECT_EQ(dir.read("live.WAV").size(), 44u + 11048u);
  for (const std::string& name : planted) EXPECT_EQ(dir.read(name), "planted");
  EXPECT_EQ(dir.list().size(), planted.size() + 2);
}

TEST(TemporaryFile, ATakenNameIsRetriedWithAnother) {
  TempDir dir;
  dir.write("song.mml", "C4\n");
  RunResult r = run_tinkra(dir, {"song.mml"},
                           with_fault(failing("create", EEXIST, 5)));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read("song.WAV").size(), 44u + 11048u);
  EXPECT_EQ(dir.list(), (Names{"song.WAV", "song.mml"}));
}

TEST(TemporaryFile, WhenNoneCanBeMadeTheConsoleSaysOpenErrorAsEver) {
  for (bool old_file : {false, true}) {
    TempDir dir;
    RunResult r = run_song_with_fault(dir, old_file, failing("create", EEXIST));
    EXPECT_EQ(r.out, "file \"song.WAV\" open error.");
    EXPECT_EQ(r.status, 1);
    expect_left_as_it_was(dir, old_file);
  }
}

TEST(TemporaryFile, WhenNoneCanBeMadeTheFailureNamesTheDirectory) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("music").c_str(), 0755), 0);
  const std::string name = dir.file("music/song.wav");
  auto attempt = [&name, &dir] {
    OutputFile file;
    if (file.open(name)) return 1;
    if (file.failure().what !=
        "cannot create a temporary file in " + dir.file("music")) {
      return 2;
    }
    return file.failure().error_number == EACCES ? 0 : 3;
  };
  int result = -1;
  if (geteuid() == 0) {
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    result = as_other_user(attempt);  // root may write anywhere
    if (result < 0) GTEST_SKIP() << "cannot act as uid " << kOtherUser;
  } else {
    ASSERT_EQ(chmod(dir.file("music").c_str(), 0555), 0);
    result = attempt();
  }
  EXPECT_EQ(result, 0) << "1: opened, 2: another description, 3: another errno";
}

}  // namespace
}  // namespace tinkra::testing
