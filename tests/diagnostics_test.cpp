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
      {"C1234567890", error("Too large number", "1234567890")},          // 1
      {"X12..C", warning("ignored", "X12..") + kDone},                   // 2
      {"O1C-", error("Too low octave", "C-")},                           // 3
      {"O8B+", error("Too high octave", "B+")},                          // 4
      {"R+4", error("", "R+4")},                                         // 5
      {"C0", error("Too small number", "C0")},                           // 6
      {"C256", error("Too large number", "C256")},                       // 7
      {"T255C255", warning("Too short tone", "C255") + kDone, 200},      // 8
      {"T255R255", warning("Too short tone", "R255") + kDone, 200},      // 8, rest
      {"L-4", error("", "L-4")},                                         // 9
      {"L0", error("Too small number", "L0")},                           // 10
      {"L256", error("Too large number", "L256")},                       // 11
      {"L8.", error("", "L8.")},                                         // 12
      {"M.", error("", "M.")},                                           // 13
      {"T300", error("", "T300")},                                       // 14
      {"V16", error("", "V16")},                                         // 15
      {"O9", error("", "O9")},                                           // 16
      {"K101", error("", "K101")},                                       // 17
      {"m8C", warning("ignored", "m8") + kDone},                         // 18
      {"O1<", error("Too low octave", "<")},                             // 19
      {"<.", error("", "<.")},                                           // 20
      {"O8>", error("Too high octave", ">")},                            // 21
      {">.", error("", ">.")},                                           // 22
      {"V0{", error("Too low volume", "{")},                             // 23
      {"{.", error("", "{.")},                                           // 24
      {"V15}", error("Too high volume", "}")},                           // 25
      {"}.", error("", "}.")},                                           // 26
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

TEST(ScoreMessages, OnlyTheFirstWarningOfALineGetsTheExtraLineFeed) {
  ConversionResult c = convert_text("XY,Z\nW\n");
  EXPECT_EQ(c.console,
            "Now reading lines #1\n\x1b[1A"
            "\nwarning:ignored \"X\"\n"
            "warning:ignored \"Y\"\n"
            "warning:ignored \"Z\"\n"
            "Now reading lines #2\n\x1b[1A"
            "\nwarning:ignored \"W\"\n"
            "Now reading lines #3\n\x1b[1A"
            "\nCompleted.\n");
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
