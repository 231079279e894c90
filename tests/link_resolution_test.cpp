// The output name is followed through its symbolic links exactly as the
// system follows them: the file written is the one the name finally reaches,
// and what the system refuses (more than 40 links in one lookup) is an open
// error that changes nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "cli/link_resolution.h"
#include "cli/output_file.h"
#include "support/other_user.h"
#include "support/process.h"

namespace tinkra::testing {
namespace {

using Names = std::vector<std::string>;

const std::string kOld = "the user's previous file";
constexpr std::size_t kNoteFile = 44 + 11048;

// `prefix`1 -> `target`, `prefix`2 -> `prefix`1, ...; returns the last name
// (relative to `dir`), or `target` for no links.
std::string make_chain(const TempDir& dir, const std::string& prefix, int links,
                       const std::string& target) {
  std::string to = target;
  std::size_t slash = prefix.rfind('/');
  std::string folder = slash == std::string::npos ? "" : prefix.substr(0, slash + 1);
  for (int i = 1; i <= links; ++i) {
    std::string name = prefix + std::to_string(i);
    EXPECT_EQ(symlink(to.c_str(), dir.file(name).c_str()), 0) << name;
    to = name.substr(folder.size());
  }
  return links == 0 ? target : prefix + std::to_string(links);
}

// Every entry under the directory, with its kind, so that a test can tell
// that nothing was created, removed or turned from a link into a file.
Names tree(const TempDir& dir) {
  Names entries;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
    std::string name = e.path().string().substr(dir.path().size() + 1);
    if (name.starts_with(".std")) continue;  // the run's captured output
    entries.push_back(name + (e.is_symlink() ? " link" : ""));
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

TEST(Links, ChainsAreFollowedUpToTheSystemsLimitAndRefusedPastIt) {
  struct Case {
    int directory_links;  // followed to reach the folder of the file links
    int file_links;
    bool target_exists;
    bool followed;
  };
  const Case cases[] = {
      {0, 40, true, true},  {0, 41, true, false},   // the limit is 40
      {0, 40, false, true}, {0, 41, false, false},  // dangling at the end
      {20, 20, true, true}, {20, 21, true, false},  // links in directories count
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("song.mml", "C4\n");
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    if (c.target_exists) dir.write("sub/real.wav", kOld);
    std::string folder = make_chain(dir, "d", c.directory_links, "sub");
    std::string last = make_chain(dir, "sub/l", c.file_links, "real.wav");
    std::string name = folder + "/" + last.substr(4);
    std::string what = name + (c.target_exists ? "" : " (dangling)");
    // The fixture is what it claims to be: the system itself agrees.
    int fd = open(dir.file(name).c_str(), O_PATH | O_CLOEXEC);
    int verdict = fd >= 0 ? 0 : errno;
    if (fd >= 0) close(fd);
    ASSERT_EQ(verdict, c.followed ? (c.target_exists ? 0 : ENOENT) : ELOOP) << what;

    Names before = tree(dir);
    RunResult r = run_tinkra_in(dir, {"song.mml", name});
    if (c.followed) {
      EXPECT_EQ(r.status, 0) << what;
      EXPECT_EQ(dir.read("sub/real.wav").size(), kNoteFile) << what;
      if (!c.target_exists) before.push_back("sub/real.wav");
      std::sort(before.begin(), before.end());
    } else {
      EXPECT_EQ(r.out, "file \"" + name + "\" open error.") << what;
      EXPECT_EQ(r.status, 1) << what;
      if (c.target_exists) {
        EXPECT_EQ(dir.read("sub/real.wav"), kOld) << what;
      }
    }
    EXPECT_EQ(tree(dir), before) << what;
  }
}

TEST(Links, TheFileWrittenIsTheOneTheNameReaches) {
  std::string far;
  for (int i = 0; i < 2000; ++i) far += "./";
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // name, target
    std::string name;
    std::string written;
  };
  const std::vector<Case> cases = {
      {"a target of 4000 characters",
       {{"sub/far", far + "real.wav"}}, "sub/far", "sub/real.wav"},
      {"two such targets in a row",
       {{"sub/far", far + "real.wav"}, {"sub/farther", far + "far"}},
       "sub/farther", "sub/real.wav"},
      {"\"..\" is the parent of where the link leads",
       {{"up", "sub/deeper"}}, "up/../made.wav", "sub/made.wav"},
      {"a relative target continues from the link's own folder",
       {{"sub/deeper/back", "../real.wav"}, {"hop", "sub/deeper/back"}},
       "hop", "sub/real.wav"},
      {"a dangling link makes its target",
       {{"sub/deeper/new", "../fresh.wav"}}, "sub/deeper/new", "sub/fresh.wav"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("song.mml", "C4\n");
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("sub/deeper").c_str(), 0755), 0);
    dir.write("sub/real.wav", kOld);
    for (const auto& [name, target] : c.links) {
      ASSERT_EQ(symlink(target.c_str(), dir.file(name).c_str()), 0) << c.what;
    }
    RunResult r = run_tinkra_in(dir, {"song.mml", c.name});
    EXPECT_EQ(r.status, 0) << c.what << "\n" << r.out;
    EXPECT_EQ(dir.read(c.written).size(), kNoteFile) << c.what;
    for (const auto& link : c.links) {
      struct stat st{};
      EXPECT_EQ(lstat(dir.file(link.first).c_str(), &st), 0) << c.what;
      EXPECT_TRUE(S_ISLNK(st.st_mode)) << c.what << ": " << link.first;
    }
  }
}

TEST(Links, AnOpenFailureSaysWhatTheSystemSaid) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("adir").c_str(), 0755), 0);
  std::string chain = dir.file(make_chain(dir, "l", 41, "x.wav"));
  struct Case {
    std::string name;
    std::string what;
    int error_number;
  };
  Names before = tree(dir);
  const Case cases[] = {
      {"", "the output name is empty", ENOENT},
      {dir.file("adir"), "cannot open " + dir.file("adir"), EISDIR},
      {dir.file("none/x.wav"), "cannot open " + dir.file("none/x.wav"), ENOENT},
      {chain, "cannot open " + chain, ELOOP},
      {dir.file("adir/x.wav/"), "cannot open " + dir.file("adir/x.wav/"), ENOENT},
  };
  for (const Case& c : cases) {
    OutputFile file;
    EXPECT_FALSE(file.open(c.name)) << c.name;
    EXPECT_EQ(file.failure().what, c.what);
    EXPECT_EQ(file.failure().error_number, c.error_number) << c.name;
  }
  EXPECT_EQ(tree(dir), before);
}

// A walk past a name the system found missing keeps the system's rule for
// links in shared directories: a link in a sticky, world-writable directory
// is followed only when it belongs to this user or to the directory's owner.
TEST(Links, WhereTheNameWasMissingAnotherUsersLinkInASharedDirectoryIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
  constexpr uid_t kMe = 0;
  constexpr uid_t kOther = kOtherUser;
  struct Case {
    const char* what;
    mode_t shared_mode;  // of the directory that holds the link
    uid_t shared_owner;
    uid_t link_owner;
    bool followed;
  };
  const Case cases[] = {
      {"another user's link in a sticky world-writable directory", 01777, kMe, kOther, false},
      {"this user's own link there", 01777, kMe, kMe, true},
      {"the directory owner's link there", 01777, kOther, kOther, true},
      {"a directory that is not sticky", 00777, kMe, kOther, true},
      {"a sticky directory others cannot write", 01775, kMe, kOther, true},
  };
  for (const Case& c : cases) {
    for (bool through_directory : {false, true}) {
      std::string what = std::string(c.what) + (through_directory ? ", to a directory" : "");
      TempDir dir;
      dir.write("song.mml", "C4\n");
      ASSERT_EQ(mkdir(dir.file("mine").c_str(), 0755), 0);
      ASSERT_EQ(mkdir(dir.file("shared").c_str(), 0700), 0);
      ASSERT_EQ(chmod(dir.file("shared").c_str(), c.shared_mode), 0);
      ASSERT_EQ(chown(dir.file("shared").c_str(), c.shared_owner, c.shared_owner), 0);
      // shared/out.wav -> ../mine/new.wav, or shared/to -> ../mine.
      std::string link = through_directory ? "shared/to" : "shared/out.wav";
      std::string name = through_directory ? "shared/to/new.wav" : "shared/out.wav";
      ASSERT_EQ(symlink(through_directory ? "../mine" : "../mine/new.wav",
                        dir.file(link).c_str()), 0);
      ASSERT_EQ(fchownat(AT_FDCWD, dir.file(link).c_str(), c.link_owner, c.link_owner,
                         AT_SYMLINK_NOFOLLOW), 0);

      NameEnd end;
      int error = find_name_end(dir.file(name), end, LinkRule::protected_links);
      EXPECT_EQ(error, c.followed ? 0 : EACCES) << what;
      if (error == 0) {
        struct stat reached{}, mine{};
        ASSERT_EQ(fstat(end.directory.get(), &reached), 0);
        ASSERT_EQ(stat(dir.file("mine").c_str(), &mine), 0);
        EXPECT_EQ(reached.st_ino, mine.st_ino) << what;
        EXPECT_EQ(end.name, "new.wav") << what;
      }
      // The walk after a lookup that reached a file follows every link.
      NameEnd all;
      EXPECT_EQ(find_name_end(dir.file(name), all, LinkRule::follow_all), 0) << what;

      // The output file: nothing made through a refused link, whatever the
      // system's own setting (with it on the first lookup already refuses).
      OutputFile file;
      EXPECT_EQ(file.open(dir.file(name)), c.followed) << what;
      if (!c.followed) {
        EXPECT_EQ(file.failure().error_number, EACCES) << what;
      }
      file.discard();
      EXPECT_EQ(tree(dir).size(), 4u) << what;  // song.mml, mine, shared, the link
    }
  }
}

}  // namespace
}  // namespace tinkra::testing
