// Tinkra in pipelines: standard input and output, outputs that cannot seek,
// the long options and their bad values, end to end with real processes.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "report/gnu_format.h"
#include "support/process.h"
#include "support/sanitized.h"

namespace tinkra::testing {
namespace {

// Runs the program as a real process in a temporary directory of its own and judges it by exit
// status, captured standard output and error, and the files left behind. In the shell scripts
// $TINKRA stands for the program, and the shell builds the pipes, closed descriptors and limits
// under test. The refusal tests also compare the directory listing or old contents, so that an
// output touched too early shows up. The score below, its warning and its sample count belong
// together: changing a note, length or tempo changes the other two, and the byte and time figures
// in several tests with them.
const char* kSong = "T150O5C8,E8\nO4L16CDEFGAB>C\n";
// In the gnu form: voice 1 plays its eighth at tempo 150, voice 2 at 120.
const std::string kSongWarning =
    "song.mml:1:9: warning: Voice ends before the last of its line: voice 1 ends 0.050 s "
    "before voice 2, at tempo 150 against 120 (voice 1; the next line starts when the last "
    "voice ends; each voice keeps its own tempo and lengths)\n";
// 5524 samples for the first line; then eight sixteenths at T150, the first
// voice's tempo from the line before: 8 x 357954 ticks less the 2 carried
// over, 17677 samples of 162 ticks.
constexpr int kSongSamples = 5524 + 17677;

// A directory of the test's own with the song in it.
struct SongDir : TempDir {
  // Writes the score before the test body runs. A loop that makes a SongDir per case therefore
  // starts each from an intact score, even if the case before it damaged its own.
  SongDir() { write("song.mml", kSong); }
};

// Compares the frame count in the header with the frames that really follow it. A pipe cannot be
// rewound to patch the header, so the count has to be right when the header goes out.
TEST(Streams, AReaderOfThePipeGetsTheExactHeader) {
  SongDir dir;
  // pipefail keeps a failure of the program from being hidden by python3 ending well, since a
  // pipeline otherwise has the status of its last command.
  RunResult r = run_shell_in(
      dir,
      "set -o pipefail; $TINKRA song.mml - | python3 -c \"import sys, wave; "
      "w = wave.open(sys.stdin.buffer); "
      "print(w.getnframes(), len(w.readframes(w.getnframes())))\"");
  EXPECT_EQ(r.status, 0) << r.err;
  // readframes returns bytes, and the two numbers agree because a frame here is one 8-bit sample
  // of one channel: 5524 + 17677 = 23201 frames and as many bytes.
  EXPECT_EQ(r.out, std::to_string(kSongSamples) + " " +
                       std::to_string(kSongSamples) + "\n");
  // The messages went to standard error, in the default form.
  EXPECT_TRUE(r.err.ends_with("\nCompleted.\n")) << r.err;

  // sox strips the header and writes the bare samples, so wc counts 23201 bytes, one for each
  // sample. It is a second reader's opinion of the same header.
  r = run_shell_in(dir, "set -o pipefail; $TINKRA song.mml - 2>/dev/stderr | "
                        "sox -t wav - -t raw - | wc -c");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(std::stoi(r.out), kSongSamples);
}

TEST(Streams, StandardInputAndOutputGiveTheFileByteForByte) {
  SongDir dir;
  ASSERT_EQ(run_tinkra_in(dir, {"song.mml", "file.wav"}).status, 0);
  // cat makes standard input a pipe instead of the file itself, and the second run has a pipe at
  // both ends. That pipeline reports only its last cat's status, so the byte comparison below is
  // what catches a failed run there.
  RunResult r = run_shell_in(
      dir, "cat song.mml | $TINKRA - in.wav && cat song.mml | $TINKRA - - | cat > piped.wav");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("in.wav"), dir.read("file.wav"));
  EXPECT_EQ(dir.read("piped.wav"), dir.read("file.wav"));
  // ./- is a file named -.
  EXPECT_EQ(run_tinkra_in(dir, {"song.mml", "./-"}).status, 0);
  EXPECT_EQ(dir.read("-"), dir.read("file.wav"));
}

TEST(Streams, StandardOutputThatIsTheScoreIsRefused) {
  struct Case {
    std::string script;
    std::string err;
  };
  const std::string named = "tinkra: standard output is the same file as the score song.mml\n";
  // The redirections 1<> and >> open the score without emptying it. A plain > would have the shell
  // truncate it before the program starts, and there would be no score left to protect.
  for (const Case& c : std::vector<Case>{
           {"$TINKRA song.mml - 1<> song.mml", named},
           {"$TINKRA song.mml - >> song.mml", named},
           {"$TINKRA - - < song.mml >> song.mml",
            "tinkra: standard output is the same file as standard input\n"}}) {
    SongDir dir;
    RunResult r = run_shell_in(dir, c.script);
    EXPECT_EQ(r.status, 1) << c.script;
    EXPECT_EQ(r.err, c.err) << c.script;
    // The status and message alone would not show a header written before the refusal; the
    // unchanged score does.
    EXPECT_EQ(dir.read("song.mml"), kSong) << c.script;
  }
}

// The same file can be reached by different names: /dev/stdout, /proc/self/fd/1, a symbolic link
// or a redirection. The cases pair such names with the score or with another output, so comparing
// the words of the command line would not find the clash.
TEST(Streams, AnOutputThatReachesTheScoreOrAnotherOutputIsRefused) {
  struct Case {
    std::string script;
    std::string err;
    // Includes what the shell makes before the program starts: "> both.wav" creates that file even
    // when the run is refused.
    std::vector<std::string> names;  // in the directory afterwards
  };
  const std::string into_score = "tinkra: standard output is the same file as the score song.mml\n";
  const std::vector<std::string> score_only = {"song.mml"};
  const std::vector<std::string> with_both = {"both.wav", "song.mml"};
  for (const Case& c : std::vector<Case>{
           {"$TINKRA -q --events=- song.mml out.wav 1<> song.mml", into_score, score_only},
           {"$TINKRA -q --events=- song.mml out.wav >> song.mml", into_score, score_only},
           {"$TINKRA -q --midi=/proc/self/fd/1 song.mml out.wav >> song.mml",
            "tinkra: the MIDI file /proc/self/fd/1 is the same file as the score song.mml\n",
            score_only},
           {"$TINKRA -q --events=- song.mml both.wav > both.wav",
            "tinkra: standard output is the same file as the output both.wav\n", with_both},
           {"$TINKRA -q --events=/dev/stdout song.mml - > both.wav",
            "tinkra: the events file /dev/stdout is the same file as standard output\n",
            with_both},
           {"set -o pipefail; $TINKRA -q --midi=/dev/stdout song.mml - | cat > both.wav",
            "tinkra: the MIDI file /dev/stdout is the same file as standard output\n", with_both},
           {"set -o pipefail; $TINKRA -q --events=/proc/self/fd/1 song.mml - | cat > both.wav",
            "tinkra: the events file /proc/self/fd/1 is the same file as standard output\n",
            with_both},
           {"ln -s /dev/stdout to.mid && $TINKRA -q --midi=to.mid song.mml - > both.wav",
            "tinkra: the MIDI file to.mid is the same file as standard output\n",
            {"both.wav", "song.mml", "to.mid"}},
           {"$TINKRA -q --midi=/dev/stdout --events=- song.mml both.wav > both.wav",
            "tinkra: the MIDI file /dev/stdout is the same file as the output both.wav\n",
            with_both},
           {"$TINKRA --diagnostics=gnu -q --events=/dev/stdout song.mml - > both.wav",
            "/dev/stdout: the events file is the same file as standard output\n", with_both},
       }) {
    SongDir dir;
    RunResult r = run_shell_in(dir, c.script);
    EXPECT_EQ(r.status, 1) << c.script;
    EXPECT_EQ(r.err, c.err) << c.script;
    EXPECT_EQ(dir.read("song.mml"), kSong) << c.script;
    // The comparison heeds order, so the expected names are written in byte order.
    EXPECT_EQ(dir.list(), c.names) << c.script;
    // The cases that protect the score have no both.wav. In the others the shell has created it
    // empty, and it must still be empty: one byte would mean that an output was begun before the
    // clash was found.
    if (dir.exists("both.wav")) {
      EXPECT_EQ(dir.read("both.wav"), "") << c.script;
    }
  }
  // A device such as the null one takes every output that is sent there.
  SongDir dir;
  // Character device 1, 3 is the null device on Linux. Making a node usually needs privileges, so
  // an ordinary user's run skips from here, after the table above has been checked.
  if (mknod(dir.file("nul").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
    GTEST_SKIP() << "cannot make a device node here";
  }
  // ln gives the one device node a second name, so the MIDI file, the events file and standard
  // output are all the same file here. For a regular file that would be refused; a device keeps
  // nothing that the outputs could overwrite in each other.
  RunResult r =
      run_shell_in(dir, "ln nul nul2 && $TINKRA -q --midi=nul --events=nul2 song.mml - > nul");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("same file"), std::string::npos) << r.err;
}

TEST(Streams, AFifoGivenByNameGetsTheHeaderFirstAndNoSeek) {
  SongDir dir;
  ASSERT_EQ(run_tinkra_in(dir, {"song.mml", "file.wav"}).status, 0);
  // The fifo has to exist before the script starts. Otherwise the shell's "cat fifo" fails, and
  // the program would create an ordinary file of that name.
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  // The reader runs in the background because opening a fifo to write waits for a reader. The
  // program's status is saved before wait, which would replace it, and wait lets cat finish
  // got.wav before the test reads it.
  RunResult r = run_shell_in(dir, "cat fifo > got.wav & $TINKRA song.mml fifo; s=$?; wait; exit $s");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(dir.read("got.wav"), dir.read("file.wav"));
}

TEST(Streams, AFailureIsFoundBeforeAnyByteGoesIntoThePipe) {
  struct Row {
    std::string score;
    std::string said;  // the end of standard error
  };
  // O8B+ raises the top note of the highest octave past the range. In the second row a whole note
  // at tempo 1 is 4 x 60 = 240 s, so 300 of them at one byte a sample are 72000 x 65535 =
  // 4718520000 bytes, over the 4294967296 of 4 GiB.
  for (const Row& r : std::vector<Row>{
           {"C\nC\nO8B+\n", "\nerror:Too high octave \"B+\"\n"},
           // 300 whole notes at tempo 1: 72000 s, past 4 GiB at 65535 Hz.
           {"T1L1" + std::string(300, 'C') + "\n", "\nerror: WAVE data too large.\n"},
       }) {
    TempDir dir;
    dir.write("bad.mml", r.score);
    // PIPESTATUS[0] is the program's own status; wc, the last of the pipeline, would report
    // success. What wc prints is the number of bytes that reached the pipe.
    RunResult run = run_shell_in(
        dir, "$TINKRA --rate=65535 bad.mml - | wc -c; exit ${PIPESTATUS[0]}");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "0\n");
    EXPECT_TRUE(run.err.ends_with(r.said)) << run.err;
  }
}

TEST(Streams, AFileOverTheWaveLimitIsRefusedBeforeAByteIsWritten) {
  // Files of 64 KiB at most: a run that wrote the samples would be ended by
  // SIGXFSZ long before the limit.
  for (const std::string& words : {
           // The words cover a plain file, stems, side outputs and a loop. The loop's 15 whole
           // notes at T60 last 4 s each, 60 s in all; a thousand passes at 3 bytes a sample come
           // to 60000 x 65535 x 3 bytes, about 11.8 thousand million.
           std::string("--rate=65535 bad.mml"),
           std::string("--rate=65535 --stems bad.mml"),
           std::string("--rate=65535 --midi=bad.mid --events=bad.jsonl bad.mml"),
           std::string("--band-limited --bits=24 --rate=65535 --loop-from=2 --loops=1000 "
                       "loop.mml"),
       }) {
    TempDir dir;
    // 300 whole notes at tempo 1: 72000 s, past 4 GiB at 65535 Hz; and 60 s
    // played a thousand times.
    std::string notes;
    for (int i = 0; i < 150; ++i) notes += "CD";
    dir.write("bad.mml", "T1L1" + notes + "\n");
    dir.write("loop.mml", "T60L1\nCDCDCDCDCDCDCDC\n");
    // With no output name given, the output takes the score's name with .WAV, so these stand where
    // the runs would write.
    dir.write("bad.WAV", "old");
    dir.write("loop.WAV", "old");
    // Taken after the old outputs are in place. An equal list afterwards means that no stem, MIDI,
    // events or temporary file was left either.
    const std::vector<std::string> before = dir.list();
    // The shell counts ulimit -f in units of 1024 bytes. The limit is set in the script's shell
    // and inherited by the program, so the test process itself is not bound by it.
    RunResult run = run_shell_in(dir, "ulimit -f 64; $TINKRA -q " + words);
    EXPECT_EQ(run.status, 1) << words;
    EXPECT_TRUE(run.err.ends_with("\nerror: WAVE data too large.\n")) << words << ": " << run.err;
    EXPECT_EQ(dir.list(), before) << words;
    EXPECT_EQ(dir.read("bad.WAV"), "old");
  }
}

// Standard input already read up to some point (here by the shell's read)
// is read from there, the second time too: into a pipe and as stems.
TEST(Streams, AShiftedStandardInputIsReadFromWhereItStands) {
  SongDir dir;
  // The line to be skipped is 9 bytes with its newline, so the song starts at offset 9. A reading
  // that went back to offset 0 would add four whole notes, and the sizes would differ.
  dir.write("shifted.mml", "O2L1CCCC\n" + std::string(kSong));
  // The reference run uses the plain song with --stems, which gives the mix as file.wav and the
  // voices as file.1.wav and file.2.wav.
  ASSERT_EQ(run_tinkra_in(dir, {"--stems", "song.mml", "file.wav"}).status, 0);
  // Within the braces read and the program share one open file and its offset, so the program
  // starts where read stopped. Each group has its own "< shifted.mml" and so begins again from the
  // top.
  RunResult r = run_shell_in(
      dir, "set -o pipefail; { read -r skipped; $TINKRA - - | cat > piped.wav; } < shifted.mml && "
           "{ read -r skipped; $TINKRA --stems - stems.wav; } < shifted.mml");
  EXPECT_EQ(r.status, 0) << r.err;
  // Sizes first: they say what went wrong; then every byte.
  const std::size_t size = dir.read("file.wav").size();
  // One size serves for the four files: a stem is as long as the mix, even though voice 2 plays
  // only in the first line.
  for (const char* name : {"piped.wav", "stems.wav", "stems.1.wav", "stems.2.wav"}) {
    EXPECT_EQ(dir.read(name).size(), size) << name;
  }
  // Compared as a plain truth value, so a mismatch does not print the bytes of two sound files.
  EXPECT_TRUE(dir.read("piped.wav") == dir.read("file.wav"));
  EXPECT_TRUE(dir.read("stems.wav") == dir.read("file.wav"));
  EXPECT_TRUE(dir.read("stems.1.wav") == dir.read("file.1.wav"));
  EXPECT_TRUE(dir.read("stems.2.wav") == dir.read("file.2.wav"));
}

// A score held in memory that does not fit the address space: a message,
// status 1, and no file left behind.
TEST(Streams, RunningOutOfMemoryEndsTheRunAndLeavesNothing) {
#ifdef TINKRA_SANITIZED
  GTEST_SKIP() << "a sanitizer cannot start in a small address space";
#else
  struct Row {
    std::string command;
    int status;
    std::string err;
    std::vector<std::string> left;  // the names in the directory afterwards
  };
  for (const Row& r : std::vector<Row>{
           // Standard output is the shell's file, empty.
           {"$TINKRA --quiet - - > piped.wav", 1, "tinkra: out of memory\n",
            {"big.mml", "piped.wav"}},
           // The mix and its stems come from one reading: the score is not
           // held, and with no voice sounding no stem is left.
           {"$TINKRA --quiet --stems - out.wav", 0, "", {"big.mml", "out.wav"}},
       }) {
    TempDir dir;
    // 45 MiB of lines of blanks: a valid score, held in memory on its way
    // to a pipe; an address space of 40 MB cannot hold it.
    std::string blanks(99, ' ');
    blanks += '\n';
    // Lines of 100 bytes until 47185920 is reached: 471860 lines, 47186000 bytes. That is over the
    // address space of 40000 x 1024 = 40960000 bytes but under the 64 MiB cap on a held score, so
    // memory runs out before that cap can answer.
    std::string big;
    while (big.size() < std::size_t{45} << 20) big += blanks;
    dir.write("big.mml", big);
    // The parentheses confine the limit to the program's side of the pipe, leaving cat alone, and
    // exec puts the program in place of that subshell. As the last of the pipeline it also gives
    // the script its status.
    RunResult run = run_shell_in(dir, "cat big.mml | (ulimit -v 40000; exec " + r.command + ")");
    EXPECT_EQ(run.status, r.status) << r.command;
    EXPECT_EQ(run.err, r.err) << r.command;
    EXPECT_EQ(dir.list(), r.left) << r.command;
  }
#endif
}

TEST(Streams, AReaderThatGoesAwayEndsTheRunByTheSignal) {
  TempDir dir;
  // Four whole notes at tempo 1 last 960 s, about 21 million samples. That is far more than a pipe
  // buffers, so the program is still writing when head leaves after 100 bytes.
  dir.write("long.mml", "T1L1CCCC\n");
  RunResult r = run_shell_in(dir, "$TINKRA long.mml - | head -c 100 > head.out; "
                                  "exit ${PIPESTATUS[0]}");
  // The shell reports a command ended by a signal as 128 plus its number, here 128 + 13 = 141. A
  // program that caught the write error and exited by itself would give another status.
  EXPECT_EQ(r.status, 128 + SIGPIPE);
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"head.out", "long.mml"}));
}

TEST(Streams, ANonSeekableScoreIsHeldInMemoryUpToItsLimit) {
  // yes prints empty lines and tr turns each newline into a blank. head cuts the stream at 65 x
  // 1048576 = 68157440 bytes, 1 MiB over the limit. The program is the fourth command of the
  // pipeline, hence PIPESTATUS[3].
  TempDir dir;
  // 65 MiB of blanks: a valid score, larger than the 64 MiB held.
  RunResult r = run_shell_in(
      dir, "yes \"\" | tr \"\\\\n\" \" \" | head -c 68157440 | $TINKRA - - | wc -c; "
           "exit ${PIPESTATUS[3]}");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "0\n");
  EXPECT_EQ(r.err, "tinkra: <stdin>: the score is larger than 64 MiB\n");
}

TEST(Streams, StandardInputThatIsATerminalIsRefused) {
  // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    GTEST_SKIP() << "no pseudo-terminal on this machine";
  }
  TempDir dir;
  // Copied into a string because ptsname returns storage that a later call overwrites.
  std::string terminal = ptsname(master);
  // Nothing is ever typed at the master side, so a program that tried to read a score here would
  // wait without end. The master stays open until the run is over, as the other side is usable
  // only while it is.
  RunResult r = run_shell_in(dir, "$TINKRA - out.wav < " + terminal);
  close(master);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "tinkra: standard input is a terminal; pipe a score in or name its file\n");
  EXPECT_EQ(dir.list(), std::vector<std::string>{});
}

// A closed descriptor is the lowest free number for the next file opened. Unless the program
// checks first, the score or an output could land on 0 or 1 and be taken for the standard stream.
TEST(Streams, AClosedStreamThatDashNamesIsAnError) {
  struct Row {
    std::string script;
    std::string err;
  };
  const std::string closed_in = "tinkra: - names standard input, which is closed\n";
  const std::string closed_out = "tinkra: - names standard output, which is closed\n";
  // With both streams closed, the third script expects the message about input alone. The
  // --events=- script shows that the check covers side outputs as well as the WAVE.
  for (const Row& r : std::vector<Row>{
           {"$TINKRA - out.wav <&-", closed_in},
           {"$TINKRA --check - <&-", closed_in},
           {"$TINKRA - - <&- >&-", closed_in},
           {"$TINKRA song.mml - >&-", closed_out},
           {"$TINKRA --diagnostics=gnu song.mml - >&-", closed_out},
           {"$TINKRA --events=- song.mml out.wav >&-", closed_out},
           // With standard error closed too, only the status tells.
           {"$TINKRA song.mml - >&- 2>&-", ""},
       }) {
    SongDir dir;
    RunResult run = run_shell_in(dir, r.script);
    EXPECT_EQ(run.status, 1) << r.script;
    EXPECT_EQ(run.err, r.err) << r.script;
    // out.wav is missing from the list too: the closed stream is found before another output is
    // created.
    EXPECT_EQ(dir.list(), std::vector<std::string>{"song.mml"}) << r.script;
  }
  // A check writes no WAVE, so a closed standard output is no matter to it.
  SongDir dir;
  RunResult check = run_shell_in(dir, "$TINKRA --check --quiet song.mml - >&-");
  EXPECT_EQ(check.status, 0) << check.err;
}

const std::string kLooksLikeScore =
    "tinkra: the output name \"song.mml\" ends in .mml, as a score's does, and the "
    "file would be overwritten with WAVE data; give it as --output=song.mml to "
    "write it all the same\n";

TEST(LongOptions, BadWordsAreRefusedBeforeAnyFileIsMade) {
  struct Row {
    std::vector<std::string> args;
    // The whole of standard error, compared exactly, so a second message or a progress line would
    // fail the row.
    std::string err;
  };
  const std::string bad = "tinkra: bad value in ";
  // A message quotes the option as it was given, with = or with a blank before the value. An
  // option that needs a value takes the next word whatever it is: "--rate song.mml" makes the
  // score's name the rate, and an empty word leaves "--output " with its blank.
  for (const Row& r : std::vector<Row>{
           {{"--rate=0", "song.mml"}, bad + "\"--rate=0\": the rate is a whole number of Hz from 1 to 65535\n"},
           {{"--rate=x", "song.mml"}, bad + "\"--rate=x\": the rate is a whole number of Hz from 1 to 65535\n"},
           {{"--rate=65536", "song.mml"}, bad + "\"--rate=65536\": the rate is a whole number of Hz from 1 to 65535\n"},
           {{"--rate", "song.mml"}, bad + "\"--rate song.mml\": the rate is a whole number of Hz from 1 to 65535\n"},
           {{"song.mml", "--rate"}, bad + "\"--rate\": it takes a value, as --name=value or --name value\n"},
           {{"song.mml", "-o"}, bad + "\"-o\": it takes a value, the next word\n"},
           {{"song.mml", "-r", "x"}, bad + "\"-r x\": the rate is a whole number of Hz from 1 to 65535\n"},
           {{"--output", "", "song.mml"}, bad + "\"--output \": an output name, or - for standard output\n"},
           {{"--help=x"}, bad + "\"--help=x\": --help alone prints every option (all is its only value)\n"},
           {{"--quiet=yes", "song.mml"}, bad + "\"--quiet=yes\": it takes no value\n"},
           {{"--diagnostics=foo", "song.mml"}, bad + "\"--diagnostics=foo\": classic or gnu\n"},
           {{"--output=", "song.mml"}, bad + "\"--output=\": an output name, or - for standard output\n"},
           {{"song.mml", "--frobnicate"}, "tinkra: unknown option \"--frobnicate\"; tinkra --help=all lists them all\n"},
           // What is wrong with a name, and the option a misspelt one means.
           {{"-q", "melody"}, "tinkra: bad name \"melody\": a score's name needs a dot and three "
                              "characters at its end, as melody.mml\n"},
           {{"-q", "-qc", "song.mml"}, "tinkra: bad name \"-qc\": short options go one a word: -q -c\n"},
           {{"-check", "song.mml", "-q"}, "tinkra: bad name \"-check\": long options begin with two "
                                          "dashes: --check\n"},
           {{"--quiet", std::string(300, 'a') + ".mml"},
            "tinkra: bad name \"" + std::string(300, 'a') + ".mml\": names are at most 257 characters\n"},
           {{"--chek", "song.mml"}, "tinkra: unknown option \"--chek\"; did you mean --check? "
                                    "(tinkra --help=all lists them all)\n"},
           {{"--band-limted", "song.mml"}, "tinkra: unknown option \"--band-limted\"; did you mean "
                                           "--band-limited? (tinkra --help=all lists them all)\n"},
           {{"--norm=-3", "song.mml"}, "tinkra: unknown option \"--norm=-3\"; did you mean "
                                       "--normalize? (tinkra --help=all lists them all)\n"},
           {{"-"}, "tinkra: a score from standard input needs an output name (- for standard output)\n"},
           // A score named where the output goes.
           {{"-", "song.mml"}, kLooksLikeScore},
           {{"--quiet", "other.mml", "song.MML"},
            "tinkra: the output name \"song.MML\" ends in .mml, as a score's does, and the "
            "file would be overwritten with WAVE data; give it as --output=song.MML to "
            "write it all the same\n"},
           {{"--band-limited", "--bits=12", "song.mml"}, bad + "\"--bits=12\": 8, 16 or 24\n"},
           {{"--bits=16", "song.mml"}, bad + "\"--bits=16\": the exact rendering is 8-bit; --bits goes with --band-limited\n"},
           {{"--band-limited", "--phase=mixed", "song.mml"}, bad + "\"--phase=mixed\": linear or minimum\n"},
           {{"--phase=minimum", "song.mml"}, bad + "\"--phase=minimum\": the exact rendering has no step; --phase goes with --band-limited\n"},
           {{"--threads=4", "song.mml"}, bad + "\"--threads=4\": the exact rendering runs on one thread; --threads goes with --band-limited\n"},
           {{"--mute=7", "song.mml"}, bad + "\"--mute=7\": voices 1 to 6, separated by commas, as 1,3\n"},
           {{"--solo=", "song.mml"}, bad + "\"--solo=\": voices 1 to 6, separated by commas, as 1,3\n"},
           {{"--mute=1,", "song.mml"}, bad + "\"--mute=1,\": voices 1 to 6, separated by commas, as 1,3\n"},
           {{"--mute=2", "--solo=1,2", "song.mml"}, bad + "\"--mute\": a voice cannot be both muted and solo\n"},
           {{"--pan=-50,50", "song.mml"}, bad + "\"--pan\": the exact rendering has one channel; --pan goes with --band-limited\n"},
           {{"--band-limited", "--pan=-50,150", "song.mml"}, bad + "\"--pan=-50,150\": a place from -100 to +100 for each voice in turn, separated by commas, as -50,50,0\n"},
           {{"--band-limited", "--pan=1,2,3,4,5,6,7", "song.mml"}, bad + "\"--pan=1,2,3,4,5,6,7\": a place from -100 to +100 for each voice in turn, separated by commas, as -50,50,0\n"},
           {{"--band-limited", "--pan", "song.mml"}, bad + "\"--pan song.mml\": a place from -100 to +100 for each voice in turn, separated by commas, as -50,50,0\n"},
           {{"--band-limited", "--pan=0", "--format=flac", "song.mml"}, bad + "\"--pan\": two channels are written as a WAVE file; give --format=wav\n"},
           {{"--stems", "song.mml", "-"}, bad + "\"--stems\": stems are files beside the output, which is standard output\n"},
       }) {
    SongDir dir;
    // song.WAV is the default output for song.mml, so its old contents show whether a refused
    // command line got as far as opening it.
    dir.write("song.WAV", "old");
    RunResult run = run_tinkra_in(dir, r.args);
    EXPECT_EQ(run.status, 1) << r.args[0];
    EXPECT_EQ(run.out, "") << r.args[0];
    EXPECT_EQ(run.err, r.err) << r.args[0];
    EXPECT_EQ(dir.read("song.WAV"), "old");
    EXPECT_EQ(dir.read("song.mml"), kSong);
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"song.WAV", "song.mml"}));
  }
}

TEST(LongOptions, EachDoesWhatItsOldFormDoes) {
  SongDir dir;
  // The slash forms give the reference: /F8000 for --rate=8000 and /A for --tempo-adjust.
  ASSERT_EQ(run_tinkra_in(dir, {"/F8000", "/A", "song.mml", "old.wav"}).status, 0);
  RunResult r = run_tinkra_in(
      dir, {"--rate=8000", "--tempo-adjust", "--quiet", "--output=new.wav", "song.mml", "ignored.wav"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  // Quiet: no progress and no closing line; the warnings stay.
  EXPECT_EQ(r.err,
            "\nwarning:Voice ends before the last of its line \"voice 1 ends 0.050 s before "
            "voice 2, at tempo 150 against 120\"\n");
  EXPECT_EQ(dir.read("new.wav"), dir.read("old.wav"));
  // --output settles the name, so the third word is not used as an output.
  EXPECT_FALSE(dir.exists("ignored.wav"));
}

TEST(Check, ReportsEveryBrokenLineAndWritesNothing) {
  TempDir dir;
  // Without a tempo, a length or an octave, a note is a quarter at 120, 0.5 s, in octave 4. On the
  // last line the < at columns 3 to 5 go down to octave 1, and those at columns 6 to 10 give five
  // errors. With O9 and T300 that makes seven; X is only a warning.
  dir.write("three.mml", "C D E\nO9 C\nD,T300\nL1 C\nX\nD <<<<<<<<\n");
  RunResult gnu = run_tinkra_in(dir, {"--check", "--diagnostics=gnu", "three.mml"});
  EXPECT_EQ(gnu.status, 1);
  EXPECT_EQ(gnu.out, "");
  EXPECT_EQ(gnu.err,
            "three.mml:2:1: error: Octave out of range \"O9\" (voice 1; octave is 1 to 8)\n"
            "three.mml:3:3: error: Tempo out of range \"T300\" (voice 2; tempo is 1 to 255)\n"
            "three.mml:5:1: warning: Unknown command ignored \"X\" (voice 1; " +
                std::string(gnu_hint(MessageId::unknown_command)) + ")\n" +
            // The fourth < of the line takes the octave below 1, and so
            // does every one after it.
            "three.mml:6:6: error: Too low octave \"<\" (voice 1; octave is 1 to 8)\n"
            "three.mml:6:7: error: Too low octave \"<\" (voice 1; octave is 1 to 8)\n"
            "three.mml:6:8: error: Too low octave \"<\" (voice 1; octave is 1 to 8)\n"
            "three.mml:6:9: error: Too low octave \"<\" (voice 1; octave is 1 to 8)\n"
            "three.mml:6:10: error: Too low octave \"<\" (voice 1; octave is 1 to 8)\n"
            // 1.5 s, the C behind O9 and the D of line 3 (0.5 s each), two
            // whole notes (L1 holds on).
            "three.mml: checked: 0:06.5, 7 errors, 1 warning\n");
  // The classic form names the same seven errors and one warning without their places, and --quiet
  // drops the closing summary.
  RunResult classic = run_tinkra_in(dir, {"--check", "--quiet", "three.mml"});
  EXPECT_EQ(classic.status, 1);
  EXPECT_EQ(classic.err,
            "\nerror: \"O9\"\n\nerror: \"T300\"\n\nwarning:ignored \"X\"\n"
            "\nerror:Too low octave \"<\"\n\nerror:Too low octave \"<\"\n"
            "\nerror:Too low octave \"<\"\n\nerror:Too low octave \"<\"\n"
            "\nerror:Too low octave \"<\"\n");
  EXPECT_EQ(dir.list(), std::vector<std::string>{"three.mml"});

  dir.write("good.mml", "C D E\n");
  RunResult good = run_tinkra_in(dir, {"--check", "--diagnostics=gnu", "good.mml"});
  EXPECT_EQ(good.status, 0);
  EXPECT_EQ(good.err, "good.mml: checked: 0:01.5, 0 errors, 0 warnings\n");
}

// The size limit is the file's: a check, which writes none, says that the
// output would not fit and reads on to the end for every other problem and
// the whole time.
TEST(Check, GoesOnPastTheSizeLimitOfAWaveFile) {
  TempDir dir;
  // 300 whole notes at tempo 1 (over 20 hours), past 4 GiB at 65535 Hz,
  // then an error on line 2.
  std::string score = "T1 L1";
  // Each pass adds a whole note and a whole rest of 240 s each, so 150 passes give 72000 s; rests
  // count towards the size as notes do.
  for (int i = 0; i < 150; ++i) score += " C R";
  dir.write("long.mml", score + "\nV99 C\n");
  RunResult gnu = run_tinkra_in(dir, {"--check", "--diagnostics=gnu", "-r", "65535", "long.mml"});
  EXPECT_EQ(gnu.status, 1);
  // The size limit counts as one of the two errors. The C after V99 still plays, making 301 x 240
  // = 72240 s. The total shown is 73069.8 s because a sample lasts a whole number of ticks, 54
  // here: about 66288 samples to the second, told as time at 65535.
  EXPECT_EQ(gnu.err,
            "long.WAV: the output would pass the 4 GiB limit of a WAVE file\n"
            "long.mml:2:1: error: Volume out of range \"V99\" (voice 1; volume is 0 to 15)\n"
            "long.mml: checked: 1217:49.8, 2 errors, 0 warnings\n");
  RunResult classic = run_tinkra_in(dir, {"--check", "-r", "65535", "long.mml"});
  EXPECT_EQ(classic.err,
            "\nerror: WAVE data too large.\n\nerror: \"V99\"\n"
            "\nChecked: 1217:49.8, 2 errors, 0 warnings.\n");
  EXPECT_EQ(dir.list(), std::vector<std::string>{"long.mml"});
}

TEST(Gnu, FileMessagesGiveTheReason) {
  SongDir dir;
  RunResult r = run_tinkra_in(dir, {"--diagnostics=gnu", "missing.mml"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "missing.mml: cannot open: No such file or directory\n");
  // The directory does not exist, so the output cannot be created. Only the start of the message
  // is compared, which leaves the wording of the reason open.
  r = run_tinkra_in(dir, {"--diagnostics=gnu", "song.mml", "nodir/x.wav"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("nodir/x.wav: cannot ")) << r.err;
  // Each thing said once.
  ASSERT_EQ(mkdir(dir.file("o.mid").c_str(), 0755), 0);
  // The directory o.mid is named once as the MIDI file and once as the WAVE output. The exact
  // comparison fails if the reason is repeated by a second message.
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"--diagnostics=gnu", "--midi=o.mid", "song.mml"},
        {"--diagnostics=gnu", "song.mml", "o.mid"}}) {
    r = run_tinkra_in(dir, words);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "o.mid: cannot open: Is a directory\n");
  }
  r = run_tinkra_in(dir, {"--diagnostics=gnu", "song.mml"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  // 0.25 s for the first line and 0.8 s for the second make 1.05 s, which shows as 0:01.0.
  EXPECT_EQ(r.err, kSongWarning + "song.WAV: 0:01.0 at 22050 Hz, 1 warning\n");
}

}  // namespace
}  // namespace tinkra::testing

namespace tinkra::testing {
namespace {

TEST(Gnu, AProgressBarOnlyOnATerminal) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    GTEST_SKIP() << "no pseudo-terminal on this machine";
  }
  SongDir dir;
  std::string terminal = ptsname(master);
  // Standard error goes to the terminal and not to the test, and the script's own status is that
  // of echo, so the program's status travels through a file.
  RunResult r = run_shell_in(
      dir, "$TINKRA --diagnostics=gnu song.mml 2> " + terminal + "; echo $? > status");
  std::string seen;
  char buffer[4096];
  ssize_t n = 0;
  // The master stays open, so a plain read could wait for more once the output is drained. Without
  // blocking it returns -1 instead and the loop ends. The program has finished by now, so nothing
  // arrives later.
  fcntl(master, F_SETFL, O_NONBLOCK);
  while ((n = read(master, buffer, sizeof buffer)) > 0) seen.append(buffer, n);
  close(master);
  EXPECT_EQ(dir.read("status"), "0\n");
  // The bar, cleared before the closing line (the terminal adds returns).
  EXPECT_NE(seen.find("\r[        "), std::string::npos) << seen;
  // ESC [ K erases to the end of the line, so the warning does not stand on the remains of the
  // bar.
  EXPECT_NE(seen.find("\r\x1b[Ksong.mml:1:9: warning: "), std::string::npos) << seen;
  EXPECT_NE(seen.find("song.WAV: 0:01.0 at 22050 Hz, 1 warning"), std::string::npos) << seen;
  // Not a terminal: no bar.
  r = run_tinkra_in(dir, {"--diagnostics=gnu", "song.mml"});
  EXPECT_EQ(r.err, kSongWarning + "song.WAV: 0:01.0 at 22050 Hz, 1 warning\n");
  // The classic form's progress lines go to a terminal as well, and only
  // there.
  master = posix_openpt(O_RDWR | O_NOCTTY);
  // A second, fresh terminal keeps the bar's output out of this half. The first one could be made,
  // so a failure here is an error and not a reason to skip.
  ASSERT_TRUE(master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0);
  terminal = ptsname(master);
  r = run_shell_in(dir, "$TINKRA --rate=22050 song.mml 2> " + terminal + "; echo $? > status");
  // Emptied so that the search below sees only the classic run.
  seen.clear();
  fcntl(master, F_SETFL, O_NONBLOCK);
  while ((n = read(master, buffer, sizeof buffer)) > 0) seen.append(buffer, n);
  close(master);
  EXPECT_EQ(dir.read("status"), "0\n");
  EXPECT_NE(seen.find("Now reading lines #2"), std::string::npos) << seen;
  r = run_tinkra_in(dir, {"--rate=22050", "song.mml"});
  // Here standard error is captured and is no terminal, so the same command must leave the
  // progress lines out.
  EXPECT_EQ(r.err.find("Now reading"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace tinkra::testing
