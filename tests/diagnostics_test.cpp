// What the converter says about a score: every report, with its exact bytes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/memory_io.h"

namespace tinkra::testing {
namespace {

struct Report {
  std::string score;
  std::string said;  // the console less its progress lines
  std::uint32_t rate = 22050;
};

std::string error(const std::string& message, const std::string& command) {
  return "\nerror:" + message + " \"" + command + "\"";
}
std::string warning(const std::string& message, const std::string& command) {
  return "\nwarning:" + message + " \"" + command + "\"\n";
}
const std::string kDone = "\nCompleted.\n";

TEST(ScoreMessages, EveryReportOfTheTable) {
  const std::vector<Report> rows = {
      {"C1234567890", error("Too large number", "1234567890")},  // ten digits
      {"X12..C", warning("ignored", "X12..") + kDone},     // no such command
      {"O1C-", error("Too low octave", "C-")},             // below the lowest C
      {"O8B+", error("Too high octave", "B+")},            // above the highest B
      {"R+4", error("", "R+4")},                           // a rest with a sharp
      {"C0", error("Too small number", "C0")},             // note length
      {"C256", error("Too large number", "C256")},
      // Shorter than a sample at the slowest tempo and rate; played anyway.
      {"T255C255", warning("Too short tone", "C255") + kDone, 200},
      {"T255R255", warning("Too short tone", "R255") + kDone, 200},
      {"L-4", error("", "L-4")},                           // L with a flat
      {"L0", error("Too small number", "L0")},
      {"L256", error("Too large number", "L256")},
      {"L8.", error("", "L8.")},                           // L with a dot
      {"M.", error("", "M.")},                             // a setting with a dot
      // Settings out of their ranges.
      {"T300", error("", "T300")},
      {"V16", error("", "V16")},
      {"O9", error("", "O9")},
      {"K101", error("", "K101")},
      {"m8C", warning("ignored", "m8") + kDone},           // M has no effect
      // The octave and volume steps past their ends, and with a dot.
      {"O1<", error("Too low octave", "<")},
      {"<.", error("", "<.")},
      {"O8>", error("Too high octave", ">")},
      {">.", error("", ">.")},
      {"V0{", error("Too low volume", "{")},
      {"{.", error("", "{.")},
      {"V15}", error("Too high volume", "}")},
      {"}.", error("", "}.")},
      // Several rows share a message; the number reader speaks first.
      {"L1234567890", error("Too large number", "1234567890")},
      {"L999999999", error("Too large number", "L999999999")},
      {"K-1234567890", error("Too large number", "1234567890")},
      {"|1234567890", error("Too large number", "1234567890")},
      {"M1234567890C", warning("ignored", "M1234567890") + kDone},
      {"O8B+1234567890", error("Too high octave", "B+1234567890")},
  };
  for (const Report& r : rows) {
    ConversionResult c = convert_text(r.score, r.rate);
    EXPECT_EQ(messages_of(c.console), r.said) << r.score;
    EXPECT_EQ(c.completed, r.said.ends_with(kDone)) << r.score;
  }
}

// A progress line stays visible: the first warning after it starts on a
// line of its own, and the warnings after that, in any voice, follow.
TEST(ScoreMessages, OnlyTheFirstWarningOfALineGetsTheExtraLineFeed) {
  const std::string line1 = "Now reading lines #1\n\x1b[1A";
  const std::string line2 = "Now reading lines #2\n\x1b[1A";
  const std::string line3 = "Now reading lines #3\n\x1b[1A";
  for (const auto& [score, console] : std::vector<std::pair<std::string, std::string>>{
           {"XX\nX\n",  // two warnings of one voice, one on the next line
            line1 + "\nwarning:ignored \"X\"\nwarning:ignored \"X\"\n" + line2 +
                "\nwarning:ignored \"X\"\n" + line3 + kDone},
           {"XY,Z\nW\n",  // the second voice's warning follows the first's
            line1 + "\nwarning:ignored \"X\"\nwarning:ignored \"Y\"\n" +
                "warning:ignored \"Z\"\n" + line2 + "\nwarning:ignored \"W\"\n" +
                line3 + kDone},
       }) {
    EXPECT_EQ(convert_text(score).console, console) << score;
  }
}

TEST(ScoreMessages, AnErrorEndsWithTheClosingQuoteAndNoLineEnd) {
  ConversionResult c = convert_text("C4\nT300\nC4\n");
  EXPECT_FALSE(c.completed);
  EXPECT_EQ(c.console,
            "Now reading lines #1\n\x1b[1A"
            "Now reading lines #2\n\x1b[1A"
            "\nerror: \"T300\"");
}

TEST(ScoreMessages, CommandShownAsWrittenAndPercentSignsPlain) {
  ConversionResult c = convert_text("%s%x\n");
  EXPECT_EQ(messages_of(c.console), warning("ignored", "%") +
                                        "warning:ignored \"s\"\n"
                                        "warning:ignored \"%\"\n"
                                        "warning:ignored \"x\"\n" + kDone);
}

}  // namespace
}  // namespace tinkra::testing
