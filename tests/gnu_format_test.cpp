// The gnu form of every message: file:line:column, the kind, what went wrong,
// the command, the voice and what would have been accepted.

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "report/gnu_format.h"
#include "report/summary.h"
#include "support/memory_io.h"

namespace tinkra::testing {
namespace {

// Holds the wording of messages to exact text. Scores go through convert_text, which runs a
// conversion in memory and returns the gnu text and the console text; messages about files,
// clipping and the closing lines are built by hand and handed straight to the formatting
// functions. The rate in a row matters only to warnings that depend on it, so most rows leave the
// default. A change of wording, column or hint in the report code has to be matched here.
struct Row {
  std::string score;
  std::string gnu;  // every line but the closing summary
  std::uint32_t rate = 22050;
};

// The lines of the gnu output less the closing summary of a completed run.
std::string without_summary(std::string gnu) {
  // The last match is taken, and everything from it on is cut. A run that stopped at an error has
  // no such line, and its text comes back whole.
  std::size_t last = gnu.rfind("song.WAV: ");
  if (last != std::string::npos) gnu.resize(last);
  return gnu;
}

TEST(GnuForm, EveryMessageAboutTheScore) {
  const std::string at = "song.mml:";
  const std::string octave = "octave is 1 to 8)\n";
  // The commands of the language's table, and its relative changes.
  const std::string commands(gnu_hint(MessageId::unknown_command));
  // These two lists are fetched, not spelled out, so the rows check that the hint is placed
  // rightly but not its words. The other hints are written out in full.
  const std::string relatives(gnu_hint(MessageId::relative_with_dots));
  const std::string table =
      "notes are C of octave 1 to B of octave 8, after accidentals and key shift)\n";
  // Columns count from 1: the seventh voice of "A,B,C,D,E,F,G" starts at 1 + 6 * 2 = 13, and a C
  // behind 998 blanks is cut off at 999. An overlong number is reported where its digits begin, a
  // length out of range at its command. Two literals need their odd form: "C" stands apart from
  // the byte-order mark because a hex escape would take it in as another digit, and the score with
  // NUL bytes gives its length, 6, because it would otherwise end at the first NUL.
  const std::vector<Row> rows = {
      {"C1234567890", at + "1:2: error: Too long number \"1234567890\" (voice 1; a number has at most nine digits)\n"},
      {"C,X12..", at + "1:3: warning: Unknown command ignored \"X12..\" (voice 2; " + commands + ")\n"},
      {"O1C-", at + "1:3: error: Too low octave \"C-\" (voice 1; " + table},
      {"\n\nO8B+", at + "3:3: error: Too high octave \"B+\" (voice 1; " + table},
      {"R+4", at + "1:1: error: Accidental on a rest \"R+4\" (voice 1; a rest takes a length and dots only)\n"},
      {"C0", at + "1:1: error: Too small length \"C0\" (voice 1; a length is 1 to 255)\n"},
      {"C256", at + "1:1: error: Too large length \"C256\" (voice 1; a length is 1 to 255)\n"},
      // At 200 Hz the note is also far above half the rate.
      {"T255C255", at + "1:5: warning: Too short tone \"C255\" (voice 1; shorter than one sample; it still plays; use a higher rate or a longer note)\n"
                   + at + "1:5: warning: Note at or above half the sampling rate \"C255\" (voice 1; it sounds at a wrong, folded pitch; use a higher rate)\n", 200},
      {"L-4", at + "1:1: error: Sign on a default length \"L-4\" (voice 1; L takes a length 1 to 255 without a sign)\n"},
      {"L0", at + "1:1: error: Too small length \"L0\" (voice 1; a length is 1 to 255)\n"},
      {"L8.", at + "1:1: error: Dots on a default length \"L8.\" (voice 1; L takes no dots)\n"},
      {"M.", at + "1:1: error: Dots on a setting \"M.\" (voice 1; T, V, O, K, M and S take no dots)\n"},
      {"T300", at + "1:1: error: Tempo out of range \"T300\" (voice 1; tempo is 1 to 255)\n"},
      {"V16", at + "1:1: error: Volume out of range \"V16\" (voice 1; volume is 0 to 15)\n"},
      {"O9", at + "1:1: error: Octave out of range \"O9\" (voice 1; " + octave},
      {"K101", at + "1:1: error: Key shift out of range \"K101\" (voice 1; key shift is -100 to 100)\n"},
      {"m8C", at + "1:1: warning: Command ignored \"m8\" (voice 1; M and S have no effect)\n"},
      {"O1<", at + "1:3: error: Too low octave \"<\" (voice 1; " + octave},
      {"O8>", at + "1:3: error: Too high octave \">\" (voice 1; " + octave},
      {"V0{", at + "1:3: error: Too low volume \"{\" (voice 1; volume is 0 to 15)\n"},
      {"V15}", at + "1:4: error: Too high volume \"}\" (voice 1; volume is 0 to 15)\n"},
      {">.", at + "1:1: error: Dots on a relative change \">.\" (voice 1; " + relatives + ")\n"},
      // The warnings of music that is quietly changed.
      {"T 60C", at + "1:2: warning: Number after a separator is not the command's value \" 60\" (voice 1; write the number right behind its command)\n"},
      {"V-3C", at + "1:1: warning: Sign ignored \"V-3\" (voice 1; T, V, O and L take no sign; the number is read without it)\n"},
      {std::string(998, ' ') + "C\n", at + "1:999: warning: Line longer than 998 characters is cut here (each piece plays as a line of its own, which shifts the voices)\n"},
      {"A,B,C,D,E,F,G\n", at + "1:13: warning: Seventh voice ignored (voice 7; a line has at most six voices)\n"},
      {"O8BRB", at + "1:3: warning: Note at or above half the sampling rate \"B\" (voice 1; it sounds at a wrong, folded pitch; use a higher rate)\n", 8000},
      {"\xEF\xBB\xBF" "C", at + "1:1: warning: UTF-8 byte-order mark at the start of the score (its bytes are read as commands; save the score without it)\n"
                           + at + "1:1: warning: Unknown command ignored \"\\357\" (voice 1; " + commands + ")\n"
                           + at + "1:2: warning: Unknown command ignored \"\\273\" (voice 1; " + commands + ")\n"
                           + at + "1:3: warning: Unknown command ignored \"\\277\" (voice 1; " + commands + ")\n"},
      {std::string("C\0D\0\n\0", 6), at + "1:1: warning: Score looks like UTF-16 (reading stops at the first NUL byte of each line; save it as ASCII or UTF-8)\n"},
  };
  for (const Row& r : rows) {
    ConvertOptions options;
    // O8B sounds at about 7902 Hz, below half of 22050 but above half of 8000, so its row lowers
    // the rate to draw the warning. That row plays the note twice and expects one warning.
    options.sample_rate = r.rate;
    // Needed for the rows about quietly changed music, such as "V-3C", which draw no message by
    // default.
    options.extra_warnings = true;
    ConversionResult c = convert_text(r.score, options);
    EXPECT_EQ(without_summary(c.gnu), r.gnu) << r.score.substr(0, 20);
  }
}

TEST(GnuForm, QuietChangesAreNotReportedInTheDefaultForm) {
  // The same scores stand in the table above, where they do draw warnings; here the options keep
  // their defaults, and only the closing words may appear.
  for (const std::string score : {"T 60C", "V-3C", "A,B,C,D,E,F,G\n"}) {
    ConversionResult c = convert_text(score);
    EXPECT_EQ(messages_of(c.console), "\nCompleted.\n") << score;
  }
}

TEST(GnuForm, MessagesAboutFilesAndTheRun) {
  struct Case {
    Message message;
    std::string line;
  };
  // An error of 0 means there is no system text to add, so the line ends without a colon and a
  // reason. With an empty subject the line opens with the score's or the output's name, depending
  // on the message; otherwise with the subject, as for x.mml.
  auto with = [](MessageId id, std::string_view subject, int error) {
    Message m(id);
    m.subject = subject;
    m.system_error = error;
    return m;
  };
  // The closing lines carry counts; the form makes their text.
  Message summary(MessageId::completed);
  // The figures are samples, rate, warnings and errors: 582120 / 22050 is 26.4 seconds.
  summary.summary = {582120, 22050, 0, 0};
  Message check(MessageId::checked);
  // 48000 / 8000 gives 6.0 seconds. The unequal counts show that errors are printed first though
  // stored last, and that a count of one takes the singular.
  check.summary = {48000, 8000, 1, 3};
  // The rates taken come as the detail, into the hint.
  Message rate = with(MessageId::bad_frequency, "0", 0);
  rate.detail = "1 to 65535";
  for (const Case& c : std::vector<Case>{
           {rate, "0: bad sampling rate (the rate is 1 to 65535 Hz)\n"},
           {with(MessageId::read_error, "", EISDIR),
            "song.mml: cannot read the score: Is a directory\n"},
           {with(MessageId::write_error, "", ENOSPC),
            "song.WAV: cannot write the output: No space left on device\n"},
           {with(MessageId::data_too_large, "", 0),
            "song.WAV: the output would pass the 4 GiB limit of a WAVE file\n"},
           {with(MessageId::open_error, "x.mml", ENOENT),
            "x.mml: cannot open: No such file or directory\n"},
           {summary, "song.WAV: 0:26.4 at 22050 Hz, 0 warnings\n"},
           {check, "song.mml: checked: 0:06.0, 3 errors, 1 warning\n"},
       }) {
    // append_gnu adds to what the string holds, so each case starts with an empty one.
    std::string out;
    append_gnu(out, c.message, {"song.mml", "song.WAV"});
    EXPECT_EQ(out, c.line);
  }
}

TEST(GnuForm, TheGainThatFitsIsBelowZero) {
  // The peak is a share of full scale, and the gain is -20 * log10(peak) taken down to the next
  // tenth. 1.0115 needs 0.0993 dB and gets -0.1, 1.0117 needs 0.1010 and gets -0.2, and 1.5 needs
  // 3.52 and gets -3.6. Rounding to the nearest tenth would leave some peaks still clipping. At
  // 1.0 the formula gives 0, yet -0.1 is wanted.
  for (const auto& [peak, gain] : std::vector<std::pair<double, std::string>>{
           {1.0, "-0.1"},  // at full scale: the positive side clips
           {1.000001, "-0.1"},
           {1.0115, "-0.1"},
           {1.0117, "-0.2"},
           {1.5, "-3.6"},
       }) {
    Message m(MessageId::samples_clipped);
    m.summary = {22050, 22050, 1, 0};
    m.summary.clipped = 3;
    m.summary.peak = peak;
    // The expected text offers --gain, so the message has to say that the option can be used.
    m.summary.takes_gain = true;
    EXPECT_EQ(detail_of(m), "3 samples clipped, first at 0:00.0; --gain=" + gain + " dB fits")
        << peak;
  }
}

TEST(GnuForm, DurationsAsMinutesAndSeconds) {
  EXPECT_EQ(format_duration(0, 22050), "0:00.0");
  EXPECT_EQ(format_duration(22049, 22050), "0:00.9");  // tenths, rounded down
  // 61 seconds and a tenth, 2205 being a tenth of 22050, so this shows the carry into minutes and
  // the seconds padded to two digits.
  EXPECT_EQ(format_duration(22050 * 61 + 2205, 22050), "1:01.1");
  // The largest 32-bit count at one sample a second: 4294967295 = 71582788 * 60 + 15. Minutes are
  // not split into hours, and multiplying the count by ten for the tenths would not fit in 32
  // bits.
  EXPECT_EQ(format_duration(0xFFFFFFFFu, 1), "71582788:15.0");
}

}  // namespace
}  // namespace tinkra::testing
