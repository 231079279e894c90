// The library's checks of its options, the text of what is wrong, and the
// list of the program's options it gives its callers.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "support/process.h"
#include "tinkra.h"

namespace tinkra::testing {
namespace {

// Holds the library's options checker against exact codes and texts, and its table of options
// against the program's own --help. The first test changes fresh defaults once per row, expects
// tinkra_check_options and tinkra_open to refuse with the same code, then shrinks the room for the
// text. The second runs the program, joins its wrapped help lines and walks tinkra_option_at by
// index, looking for each option after the end of the one before, so order counts as well as
// content.
TEST(CApiOptions, TheCheckGivesTheCodeOfOpenAndSaysWhatIsWrong) {
  struct Row {
    // The lambdas capture nothing, so they turn into plain function pointers. A row states only
    // what differs from the defaults.
    void (*change)(tinkra_options&);
    tinkra_result code;
    std::string text;
  };
  // Some rows share a code and differ in text: bits 12 is no width at all, while bits 24 is one
  // the default rendering cannot make. The text column is what tells such cases apart.
  const std::vector<Row> rows = {
      {[](tinkra_options&) {}, TINKRA_OK, ""},
      {[](tinkra_options& o) { o.sample_rate = 0; }, TINKRA_ERROR_RATE,
       "bad option sample_rate=0: the rate is 1 to 65535 Hz"},
      {[](tinkra_options& o) { o.bits = 12; }, TINKRA_ERROR_BITS,
       "bad option bits=12: 0 (the rendering's own), 8, 16 or 24"},
      {[](tinkra_options& o) { o.bits = 24; }, TINKRA_ERROR_BITS,
       "bad option bits=24: only the band-limited rendering makes 16 or 24 bits"},
      {[](tinkra_options& o) { o.check_only = -1; }, TINKRA_ERROR_FLAG,
       "bad option check_only=-1: a yes/no option is 0 or 1"},
      {[](tinkra_options& o) { o.muted_voices = 1u << 31; }, TINKRA_ERROR_MUTE,
       "bad option muted_voices=2147483648: bits 0 to 5, one per voice"},
      {[](tinkra_options& o) { o.loops = 1001; }, TINKRA_ERROR_LOOP,
       "bad option loops=1001: 1 to 1000 passes of the loop"},
      {[](tinkra_options& o) { o.loop_points = 1; o.fade_ms = 10; }, TINKRA_ERROR_LOOP,
       "bad option loop_points=1: loop points mark one pass: loops 1 and no fade"},
      {[](tinkra_options& o) { o.threads = 9; }, TINKRA_ERROR_THREADS,
       "bad option threads=9: 0 (as many as the machine has) to 8 threads"},
      // A value past what the engine's field holds is still refused.
      {[](tinkra_options& o) { o.step_phase = 257; }, TINKRA_ERROR_PHASE,
       "bad option step_phase=257: by_rate (0), linear (1) or minimum (2)"},
      {[](tinkra_options& o) { o.normalize = 1; }, TINKRA_ERROR_GAIN,
       "bad option gain: only the band-limited rendering takes a gain"},
      {[](tinkra_options& o) { o.band_limited = 1; o.gain_centibels = 2401; }, TINKRA_ERROR_GAIN,
       "bad option gain_centibels=2401: the gain is -6000 to 2400 (-60 to +24 dB)"},
      // The renderings and what each can do, from the engine's table of them.
      {[](tinkra_options& o) { o.rendering = 2; }, TINKRA_ERROR_RENDERING,
       "bad option rendering=2: exact (0) or band_limited (1)"},
      {[](tinkra_options& o) { o.rendering = TINKRA_RENDERING_BAND_LIMITED; o.bits = 24; }, TINKRA_OK, ""},
      {[](tinkra_options& o) { o.step_phase = TINKRA_PHASE_MINIMUM; }, TINKRA_ERROR_PHASE,
       "bad option step_phase: only the band-limited rendering has a step"},
      {[](tinkra_options& o) { o.stereo = 1; }, TINKRA_ERROR_OPTION,
       "bad option stereo: only the band-limited rendering makes two channels"},
      // The exact rendering leaves its threads aside.
      {[](tinkra_options& o) { o.threads = 4; }, TINKRA_OK, ""},
      {[](tinkra_options& o) { o.struct_size = 8; }, TINKRA_ERROR_OPTIONS_SIZE,
       "bad option struct_size=8: smaller than the first version's options (use "
       "tinkra_options_init)"},
  };
  for (const Row& row : rows) {
    tinkra_options o;
    tinkra_options_init(&o);
    row.change(o);
    char text[200];
    // The fill shows that the checker writes its own terminator: a row that expects TINKRA_OK must
    // still leave an empty string in place of the x's.
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(tinkra_check_options(&o, text, sizeof text), row.code) << row.text;
    EXPECT_EQ(std::string(text), row.text);
    tinkra_score* score = nullptr;
    if (row.code != TINKRA_OK) {
      EXPECT_EQ(tinkra_open("C", 1, &o, &score), row.code) << row.text;
    }
    // A row with TINKRA_OK opened nothing, so tinkra_close gets a null pointer here.
    tinkra_close(score);
  }
  // A short room takes what fits; none at all, the code alone.
  tinkra_options o;
  tinkra_options_init(&o);
  o.bits = 12;
  // Twelve bytes hold the 11 characters of "bad option " and the terminator; the name of the field
  // is what gets cut off.
  char room[12] = {};
  EXPECT_EQ(tinkra_check_options(&o, room, sizeof room), TINKRA_ERROR_BITS);
  EXPECT_STREQ(room, "bad option ");
  EXPECT_EQ(tinkra_check_options(&o, nullptr, 0), TINKRA_ERROR_BITS);
  // A null room with a size above 0 contradicts itself, and that is reported ahead of the bad bits
  // in the same options.
  EXPECT_EQ(tinkra_check_options(&o, nullptr, 4), TINKRA_ERROR_ARGUMENT);
  // Null options stand for the defaults, which are good. The room still holds the text of the
  // earlier call, so the empty string shows that success clears it.
  EXPECT_EQ(tinkra_check_options(nullptr, room, sizeof room), TINKRA_OK);
  EXPECT_STREQ(room, "");
  EXPECT_NE(std::string(tinkra_result_text(TINKRA_ERROR_OPTION)), tinkra_result_text(TINKRA_ERROR_VOICE));
}

// The list is the program's own: every option in its --help, with its short
// form and its help, in the same order.
TEST(CApiOptions, TheListIsTheProgramsHelp) {
  TempDir dir;
  const RunResult run = run_tinkra_in(dir, {"--help"});
  ASSERT_EQ(run.status, 0);
  // The help with each option's lines joined.
  std::string help;
  // A newline followed by 30 spaces is a wrapped help line and becomes one space. The step of 30
  // plus the loop's own ++at passes all 31 characters, so "a", the break and "b" come out as "a
  // b".
  for (std::size_t at = 0; at < run.out.size(); ++at) {
    if (run.out.compare(at, 31, "\n                              ") == 0) {
      help += ' ';
      at += 30;
    } else {
      help += run.out[at];
    }
  }
  // An empty list would get through the loop below without a single check, so a least size is
  // asked for first.
  ASSERT_GT(tinkra_option_count(), 20u);
  EXPECT_EQ(tinkra_option_at(tinkra_option_count()), nullptr);
  std::size_t last = 0;
  for (std::size_t i = 0; i < tinkra_option_count(); ++i) {
    const tinkra_option_info* o = tinkra_option_at(i);
    ASSERT_NE(o, nullptr);
    std::string words = "       ";
    if (o->short_form != 0) words += std::string("-") + o->short_form + ", ";
    words += std::string("--") + o->name;
    // The search starts where the previous option's line ended, so an option listed out of order
    // is not found. The leading spaces in words keep a mention inside running help text from
    // matching.
    const std::size_t at = help.find(words, last);
    ASSERT_NE(at, std::string::npos) << words;
    const std::size_t line_end = help.find('\n', at);
    // The help has to stand on the option's own line, which holds all of it only because the
    // wrapped lines were joined above.
    EXPECT_NE(help.substr(at, line_end - at).find(std::string(": ") + o->help), std::string::npos)
        << o->name << ": " << o->help;
    last = line_end;
  }
  // The fixed indexes 1 and 8 tie these checks to the table's order: an option put in ahead of
  // them moves them.
  const tinkra_option_info* rate = tinkra_option_at(1);
  EXPECT_STREQ(rate->name, "rate");
  EXPECT_EQ(rate->short_form, 'r');
  EXPECT_STREQ(rate->type, "count");
  EXPECT_EQ(rate->lowest, 1);
  EXPECT_EQ(rate->highest, 65535);
  EXPECT_STREQ(rate->default_value, "22050");
  EXPECT_STREQ(rate->field, "sample_rate");
  EXPECT_STREQ(rate->since, "0.2.0");
  const tinkra_option_info* gain = tinkra_option_at(8);
  EXPECT_STREQ(gain->name, "gain");
  EXPECT_STREQ(gain->type, "decibels");
  // The type says decibels but the bounds are in the field's unit, hundredths of a decibel: -6000
  // is -60 dB.
  EXPECT_EQ(gain->lowest, -6000);
  EXPECT_STREQ(gain->needs, "band-limited");
  EXPECT_STREQ(gain->field, "gain_centibels");
  EXPECT_STREQ(tinkra_option_at(0)->field, "");  // --output is the program's alone
  // --solo is carried as the voices it leaves out.
  for (std::size_t i = 0; i < tinkra_option_count(); ++i) {
    // string_view compares the characters; two plain char pointers would compare as addresses.
    if (std::string_view(tinkra_option_at(i)->name) == "solo") {
      EXPECT_STREQ(tinkra_option_at(i)->field, "muted_voices");
    }
  }
}

}  // namespace
}  // namespace tinkra::testing
