// Messages in the modes with options, end to end: each a whole line written
// at once, no cursor movements where no terminal reads them, the score's own
// bytes printable, and the same warnings in both forms. The default mode's
// bytes stay as they always were.

#include <gtest/gtest.h>

#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "report/gnu_format.h"
#include "support/process.h"

extern char** environ;

namespace tinkra::testing {
namespace {

// Runs tinkra in `dir` with its standard error a packet socket, which keeps
// the bounds of every write: what each write of the program held, in order.
std::vector<std::string> writes_to_standard_error(const TempDir& dir,
                                                  const std::vector<std::string>& args) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair) != 0) return {};
  std::vector<std::string> words{TINKRA_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
  posix_spawn_file_actions_adddup2(&actions, pair[0], 2);
  posix_spawn_file_actions_addclose(&actions, pair[1]);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, TINKRA_BINARY, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pair[0]);
  std::vector<std::string> writes;
  if (spawned == 0) {
    // Larger than any write the program makes.
    std::vector<char> packet(1 << 20);
    for (ssize_t n; (n = recv(pair[1], packet.data(), packet.size(), 0)) > 0;) {
      writes.emplace_back(packet.data(), static_cast<std::size_t>(n));
    }
    int status = 0;
    waitpid(pid, &status, 0);
  }
  close(pair[1]);
  return writes;
}

TEST(Messages, EachGoesOutWholeInOneWriteOfItsOwn) {
  TempDir dir;
  // 400 notes that each join the one before: 399 warnings, far more than
  // one buffer holds.
  std::string score = "T200 L16";
  for (int i = 0; i < 200; ++i) score += " C C";
  dir.write("w.mml", score + "\n");
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--diagnostics=gnu", "--quiet", "w.mml"},
           {"--check", "w.mml"},
       }) {
    SCOPED_TRACE(args[0]);
    std::vector<std::string> writes = writes_to_standard_error(dir, args);
    ASSERT_GE(writes.size(), 399u);
    for (const std::string& w : writes) {
      ASSERT_TRUE(w.ends_with('\n')) << w;
      // One message: one line, or the classic form's line feed before it.
      const std::string line = w.starts_with('\n') ? w.substr(1) : w;
      EXPECT_EQ(line.find('\n'), line.size() - 1) << w;
    }
  }
}

TEST(Messages, WithOptionsEveryMessageEndsItsLineAndNoCursorMovesReachAFile) {
  struct Row {
    std::vector<std::string> args;
    std::string out;
    std::string err;
  };
  const std::vector<Row> rows = {
      // The default mode: its fixed bytes.
      {{"nosuch.mml", "x.wav"}, "file \"nosuch.mml\" open error.", ""},
      {{"song.mml"}, "Now reading lines #1\n\x1b[1ANow reading lines #2\n\x1b[1A\nCompleted.\n", ""},
      // With options: whole lines, and no progress lines into a file.
      {{"-q", "nosuch.mml", "x.wav"}, "", "file \"nosuch.mml\" open error.\n"},
      {{"--rate=8000", "song.mml"}, "", "\nCompleted.\n"},
      {{"--band-limited", "song.mml", "song.wav"}, "", "\nCompleted.\n"},
      {{"-q", "bad.mml"}, "", "\nerror:Too high octave \"B+\"\n"},
      {{"-q", "song.mml", "nodir/x.wav"}, "", "file \"nodir/x.wav\" open error.\n"},
      {{"-q", "/F0", "song.mml"}, "", "error: Bad Frequency '0'.\n"},
  };
  for (const Row& r : rows) {
    std::string words;
    for (const auto& a : r.args) words += " " + a;
    SCOPED_TRACE("tinkra" + words);
    TempDir dir;
    dir.write("song.mml", "C8\n");
    dir.write("bad.mml", "O8B+\n");
    RunResult run = run_tinkra_in(dir, r.args);
    EXPECT_EQ(run.out, r.out);
    EXPECT_EQ(run.err, r.err);
  }
}

TEST(Messages, TheScoresOwnControlBytesArePrintableWithOptions) {
  TempDir dir;
  dir.write("esc.mml", "C \x1b[31\x07 D\n");
  RunResult gnu = run_tinkra_in(dir, {"--diagnostics=gnu", "--check", "esc.mml"});
  const std::string commands =
      " (voice 1; " + std::string(gnu_hint(MessageId::unknown_command)) + ")\n";
  EXPECT_EQ(gnu.err,
            "esc.mml:1:3: warning: Unknown command ignored \"\\033\"" + commands +
            "esc.mml:1:4: warning: Unknown command ignored \"[31\"" + commands +
            "esc.mml:1:7: warning: Unknown command ignored \"\\007\"" + commands +
            "esc.mml: checked: 0:01.0, 0 errors, 3 warnings\n");
  RunResult classic = run_tinkra_in(dir, {"--check", "esc.mml"});
  EXPECT_EQ(classic.err,
            "\nwarning:ignored \"\\033\"\nwarning:ignored \"[31\"\nwarning:ignored \"\\007\"\n"
            "\nChecked: 0:01.0, 0 errors, 3 warnings.\n");
  // The default console shows the command as written, byte for byte.
  RunResult plain = run_tinkra_in(dir, {"esc.mml"});
  EXPECT_NE(plain.out.find("warning:ignored \"\x1b\"\nwarning:ignored \"[31\"\n"
                           "warning:ignored \"\x07\"\n"),
            std::string::npos)
      << plain.out;
}

TEST(Messages, BothFormsGiveAndCountTheSameWarningsWithAnyOption) {
  TempDir dir;
  // Voice 1 at T90 holds its whole notes longer than the others: voices 2
  // and 3 end before it.
  dir.write("v3.mml", "T90 L1 C D,E F G A,C D E F\n");
  RunResult gnu = run_tinkra_in(dir, {"--check", "--diagnostics=gnu", "v3.mml"});
  EXPECT_TRUE(gnu.err.ends_with("v3.mml: checked: 0:05.3, 0 errors, 2 warnings\n")) << gnu.err;
  const std::string warnings =
      "\nwarning:Voice ends before the last of its line \"voice 2 ends 3.340 s before "
      "voice 1, at tempo 120 against 90\"\n"
      "warning:Voice ends before the last of its line \"voice 3 ends 3.340 s before "
      "voice 1, at tempo 120 against 90\"\n";
  RunResult check = run_tinkra_in(dir, {"--check", "v3.mml"});
  EXPECT_EQ(check.err, warnings + "\nChecked: 0:05.3, 0 errors, 2 warnings.\n");
  RunResult quiet = run_tinkra_in(dir, {"-q", "v3.mml"});
  EXPECT_EQ(quiet.err, warnings);
  // The default console leaves them out.
  RunResult plain = run_tinkra_in(dir, {"v3.mml"});
  EXPECT_EQ(plain.out, "Now reading lines #1\n\x1b[1ANow reading lines #2\n\x1b[1A\nCompleted.\n");
}

TEST(Messages, TheClassicFormWritesAMessageAsTheGnuFormAndTheDocumentsDo) {
  TempDir dir;
  // The loop's > leaves the octave one higher than the loop found it.
  dir.write("loop.mml", "O4 R\nC >\n");
  const std::string loop = "Loop does not come back \"voice 1: octave 4 at the loop's start, 5 at its end\"";
  RunResult classic = run_tinkra_in(dir, {"-q", "--loop-from=2", "--loops=2", "loop.mml", "x.wav"});
  EXPECT_EQ(classic.err, "\nwarning:" + loop + "\n");
  RunResult gnu = run_tinkra_in(dir, {"--check", "--diagnostics=gnu", "--loop-from=2", "loop.mml"});
  EXPECT_NE(gnu.err.find("loop.mml:2:1: warning: " + loop + " (voice 1; "), std::string::npos) << gnu.err;
}

}  // namespace
}  // namespace tinkra::testing
