// Setting commands and the dispatch of a channel's commands.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/memory_io.h"
#include "engine/conversion.h"

namespace tinkra::testing {
namespace {

// Runs channel 0 over `text` (one call of the dispatcher) from the given
// octave and volume; returns the console's words and the channel.
struct Outcome {
  std::string said;  // messages only; "" when silent
  bool stopped = false;
  // Filled in after a stop as well, so a test can see what a refused command had already stored.
  VoiceSettings channel;
  Channel tone;
};

Outcome run_channel(const std::string& text, int octave = 4, int volume = 8) {
  Harness h(text + "\n");
  EXPECT_TRUE(h.next_line());
  // The starting values must be in place before run_voice, because relative commands build on
  // them: ">3" from octave 4 is expected to give 7.
  h.voice(0).settings.octave = static_cast<std::int8_t>(octave);
  h.voice(0).settings.volume = static_cast<std::uint8_t>(volume);
  Outcome o;
  std::string said = stop_message(h, [&] { run_voice(*h, 0); });
  // The marker "(no stop)" at the end means the run returned normally. It is nine characters long,
  // and cutting those nine off leaves only the console's words.
  o.stopped = !said.ends_with("(no stop)");
  if (!o.stopped) said.resize(said.size() - 9);
  o.said = messages_of(said);
  // Copied by value, since the harness and its voices are gone once this function returns.
  o.channel = h.voice(0).settings;
  o.tone = h.channel(0);
  return o;
}

enum Field { kLength, kTempo, kVolume, kOctave, kKey };

// Returns int so that one table can check every setting, and so that narrow fields such as the
// octave compare and print as numbers, not as characters.
int field(const VoiceSettings& ch, Field f) {
  switch (f) {
    case kLength: return ch.default_length;
    case kTempo: return ch.tempo;
    case kVolume: return ch.volume;
    case kOctave: return ch.octave;
    case kKey: return ch.key_shift;
  }
  return 0;
}

TEST(Parameters, ValuesRangesAndDefaults) {
  struct Row {
    std::string text;
    Field field;
    int value;  // the field afterwards, when no error
    std::string error;
  };
  // Errors and warnings both open with a newline, so the word after it is what tells a stopping
  // message from one that lets the run go on.
  const std::string E = "\nerror:";
  // A bare letter restores the default, as "T200T" ends at 120. The two "K#" rows fit '#' taken as
  // a digit: 35 - 48 = -13 in ASCII, then -13 * 10 + 3 = -127, which is below the lowest accepted
  // shift of -100.
  const std::vector<Row> rows = {
      {"L16L", kLength, 4, ""},           // alone: back to 4
      {"L1", kLength, 1, ""},
      {"L255", kLength, 255, ""},
      {"L0", kLength, 0, E + "Too small number \"L0\""},
      {"L256", kLength, 0, E + "Too large number \"L256\""},
      {"L-4", kLength, 0, E + " \"L-4\""},
      {"L+4", kLength, 0, E + " \"L+4\""},
      {"L#4", kLength, 0, E + " \"L#4\""},
      {"L8.", kLength, 8, E + " \"L8.\""},   // stored, then the dots refused
      {"L.", kLength, 4, E + " \"L.\""},
      {"L0.", kLength, 0, E + "Too small number \"L0.\""},
      {"T200T", kTempo, 120, ""},
      {"T0", kTempo, 0, E + " \"T0\""},
      {"T256", kTempo, 0, E + " \"T256\""},
      {"T+150", kTempo, 150, ""},         // accidentals passed over
      {"T1234567890", kTempo, 0, E + "Too large number \"1234567890\""},
      {"V0", kVolume, 0, ""},
      {"V15", kVolume, 15, ""},
      {"V16", kVolume, 0, E + " \"V16\""},
      {"V-3", kVolume, 3, ""},
      {"O7O", kOctave, 4, ""},
      {"O#", kOctave, 4, ""},
      {"O-5", kOctave, 5, ""},
      {"O0", kOctave, 0, E + " \"O0\""},
      {"O9", kOctave, 0, E + " \"O9\""},
      {"K5K", kKey, 0, ""},
      {"K+", kKey, 0, ""},
      {"K-", kKey, 0, ""},
      {"K-100", kKey, -100, ""},
      {"K100", kKey, 100, ""},
      {"K101", kKey, 0, E + " \"K101\""},
      {"K-101", kKey, 0, E + " \"K-101\""},
      {"K#3", kKey, 0, E + " \"K#3\""},   // read as -127
      {"K#", kKey, -13, ""},
      {"M", kKey, 0, "\nwarning:ignored \"M\"\n"},
      {"S1", kKey, 0, "\nwarning:ignored \"S1\"\n"},
      {"M1234567890", kKey, 0, "\nwarning:ignored \"M1234567890\"\n"},
      {"S2.", kKey, 0, E + " \"S2.\""},
      {"T150.", kTempo, 120, E + " \"T150.\""},  // dots before the range
  };
  for (const Row& r : rows) {
    Outcome o = run_channel(r.text);
    EXPECT_EQ(o.said, r.error) << r.text;
    EXPECT_EQ(o.stopped, r.error.starts_with(E)) << r.text;
    // In other rows that stop, the value column is only a filler and is not compared. "L8." is
    // compared because the 8 must be stored even though the dot then stops the run.
    if (!o.stopped || r.text == "L8.") {
      EXPECT_EQ(field(o.channel, r.field), r.value) << r.text;
    }
  }
}

TEST(Parameters, RelativeChangesTestBothBoundsThenDots) {
  struct Row {
    std::string text;
    // Each row picks its own start, because the bounds apply to the sum and not to the amount: a
    // bare ">" passes from octave 4 but fails from 8.
    int octave, volume;       // before
    Field field;
    int value;                // afterwards, when no error
    std::string error;
  };
  const std::string E = "\nerror:";
  // Both directions meet both bounds, since a negative amount reverses the move: "<-5" from 4
  // gives 9, above the top octave 8, and ">-5" gives -1. Steps accumulate within one call: "{3}7"
  // goes 8 - 3 + 7 = 12.
  const std::vector<Row> rows = {
      {">3", 4, 8, kOctave, 7, ""},
      {"<2", 4, 8, kOctave, 2, ""},
      {">", 4, 8, kOctave, 5, ""},
      {">0", 4, 8, kOctave, 4, ""},
      {">+", 4, 8, kOctave, 4, ""},   // a lone sign reads 0, not the default
      {">-2", 4, 8, kOctave, 2, ""},  // a negative amount moves the other way
      {">", 8, 8, kOctave, 0, E + "Too high octave \">\""},
      {"<", 1, 8, kOctave, 0, E + "Too low octave \"<\""},
      {">256", 4, 8, kOctave, 0, E + "Too high octave \">256\""},
      {">-5", 4, 8, kOctave, 0, E + "Too low octave \">-5\""},
      {"<-5", 4, 8, kOctave, 0, E + "Too high octave \"<-5\""},
      {">2.", 4, 8, kOctave, 6, E + " \">2.\""},
      {">9.", 4, 8, kOctave, 0, E + "Too high octave \">9.\""},  // bound first
      {"}", 4, 15, kVolume, 0, E + "Too high volume \"}\""},
      {"{", 4, 0, kVolume, 0, E + "Too low volume \"{\""},
      {"}200", 4, 8, kVolume, 0, E + "Too high volume \"}200\""},
      {"}-9", 4, 8, kVolume, 0, E + "Too low volume \"}-9\""},
      {"{-8", 4, 8, kVolume, 0, E + "Too high volume \"{-8\""},
      {"{3}7", 4, 8, kVolume, 12, ""},
      {"|3 12\t|...\"", 4, 8, kVolume, 8, ""},   // separators: silent
      {"|1234567890", 4, 8, kVolume, 0, E + "Too large number \"1234567890\""},
  };
  for (const Row& r : rows) {
    Outcome o = run_channel(r.text, r.octave, r.volume);
    EXPECT_EQ(o.said, r.error) << r.text;
    // ">2." stops on its dot, yet 4 + 2 = 6 must already be stored. ">9." never gets that far, as
    // 13 fails the bound first.
    if (!o.stopped || r.text == ">2.") {
      EXPECT_EQ(field(o.channel, r.field), r.value) << r.text;
    }
  }
}

TEST(Dispatch, SettingsRunUntilANoteOrTheEndOfTheText) {
  Harness h("O5L8C4D4,T150V10\n");
  ASSERT_TRUE(h.next_line());
  // Start of the loaded line, so cursors can be checked as offsets: C is at 4, D at 6 and the
  // comma at 8.
  const char* line = h.conv->reader.line_buffer;
  run_voice(*h, 0);
  EXPECT_EQ(h.voice(0).cursor, line + 6);  // on D
  EXPECT_EQ(h.voice(0).settings.octave, 5);
  EXPECT_EQ(h.voice(0).settings.default_length, 8);
  EXPECT_EQ(h.channel(0).half_period, 214u * 16);
  // The second call resumes from the saved cursor and plays D with the octave set before C.
  run_voice(*h, 0);
  EXPECT_EQ(h.channel(0).half_period, 190u * 16);
  // No note is left before the comma, so this call marks the channel as ended and silences it.
  run_voice(*h, 0);
  EXPECT_EQ(h.channel(0).remaining, ENDED_MARK);
  EXPECT_EQ(h.channel(0).half_period, 0u);
  EXPECT_EQ(h.voice(0).cursor, line + 8);  // stays on the comma
  run_voice(*h, 0);                  // again: nothing changes
  EXPECT_EQ(h.voice(0).cursor, line + 8);
  // Settings alone end the channel in one call.
  run_voice(*h, 1);
  EXPECT_EQ(h.channel(1).remaining, ENDED_MARK);
  EXPECT_EQ(h.voice(1).settings.tempo, 150);
  EXPECT_EQ(h.voice(1).settings.volume, 10);
  EXPECT_EQ(messages_of(h.output()), "");
}

TEST(Dispatch, LowerCaseCommandsAndUnknownCharacters) {
  ConversionResult lower = convert_text("o5l8c4d+4,v10e.\n");
  ConversionResult upper = convert_text("O5L8C4D+4,V10E.\n");
  EXPECT_EQ(lower.file, upper.file);
  // Equal files alone could also come from two runs that stopped at the same place.
  EXPECT_TRUE(lower.completed);

  // Each unknown character is reported together with the number and dots behind it, while spaces
  // pass without a message. Only the first warning is preceded by a newline.
  Outcome o = run_channel("H X12.. =C");
  EXPECT_EQ(o.said,
            "\nwarning:ignored \"H\"\n"
            "warning:ignored \"X12..\"\n"
            "warning:ignored \"=\"\n");
  // The C after the warnings still sounds. At octave 4 its half period is twice the 214 * 16
  // expected at octave 5.
  EXPECT_EQ(o.tone.half_period, 428u * 16);
}

// Equality with a lone "C4" shows that both D4 and the second channel's E4 are dropped: a comma
// after the semicolon no longer opens a channel.
TEST(Dispatch, SemicolonEndsTheChannelAndTheLine) {
  ConversionResult c = convert_text("C4;D4,E4\n");
  ConversionResult d = convert_text("C4\n");
  EXPECT_EQ(c.file, d.file);
}

}  // namespace
}  // namespace tinkra::testing
