// The table of options: how each kind of value is read and where its range
// ends, the words its texts give, and what every front end relies on.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/fatal.h"
#include "cli/run.h"
#include "engine/open_score.h"
#include "engine/option_table.h"

namespace tinkra::testing {
namespace {

struct ValueCase {
  std::string option;
  std::string text;
  bool taken;
  std::int64_t number;  // when taken
};

TEST(OptionTable, EachKindOfValueIsReadWithinItsRange) {
  const std::vector<ValueCase> cases = {
      {"rate", "1", true, 1},
      {"rate", "65535", true, 65535},
      {"rate", "65536", false, 0},
      {"rate", "0", false, 0},
      {"rate", "065535", false, 0},  // five digits at most
      {"rate", "+8000", false, 0},   // a count has no sign
      {"rate", "", false, 0},
      {"threads", "8", true, 8},
      {"threads", "0", true, 0},
      {"threads", "9", false, 0},
      {"threads", "00", false, 0},
      {"loops", "0000001000", true, 1000},  // ten digits at most, zeros and all
      {"loops", "00000001000", false, 0},
      {"loop-from", "2147483647", true, 2147483647},
      {"loop-from", "2147483648", false, 0},
      {"gain", "-4.2", true, -420},
      {"gain", "+24", true, 2400},
      {"gain", "24.01", false, 0},
      {"gain", "-60", true, -6000},
      {"gain", ".5", true, 50},
      {"gain", "5.", true, 500},
      {"gain", "1.234", false, 0},   // two decimals at most
      {"gain", "0000001", false, 0},  // six digits in all
      {"gain", ".", false, 0},
      {"gain", "-", false, 0},
      {"gain", "1..2", false, 0},
      {"normalize", "+0", true, 0},
      {"normalize", "0.01", false, 0},
      {"fade", "2.5", true, 2500},
      {"fade", "600", true, 600000},
      {"fade", "600.001", false, 0},
      {"fade", "0.125", true, 125},
      {"fade", "0.1255", false, 0},   // three decimals at most
      {"fade", "-0", false, 0},       // no sign where nothing is below 0
      {"fade", "+5", false, 0},
      {"fade", "0000000.5", false, 0},  // six whole digits at most
      {"phase", "minimum", true, 1},
      {"phase", "Linear", false, 0},
      {"bits", "24", true, 2},
      {"bits", "12", false, 0},
      {"mute", "1,3,6", true, 0b100101},
      {"mute", "1,,3", false, 0},
      {"mute", "7", false, 0},
      {"mute", "1,", false, 0},
      {"midi", "-", false, 0},  // a file's name, not standard output
      {"events", "-", true, 0},
      {"output", "", false, 0},
      {"help", "all", true, 0},
      {"help", "", false, 0},
  };
  for (const ValueCase& c : cases) {
    const OptionInfo* info = find_option(c.option);
    ASSERT_NE(info, nullptr) << c.option;
    OptionValue value;
    EXPECT_EQ(parse_option_value(*info, c.text, value), c.taken) << c.option << "=" << c.text;
    if (c.taken) {
      EXPECT_EQ(value.number, c.number) << c.option << "=" << c.text;
    }
  }
}

TEST(OptionTable, RangesAndTextsComeInTheUsersUnits) {
  const std::vector<std::pair<std::string, std::string>> ranges = {
      {"rate", "1 to 65535"},
      {"gain", "-60 to +24"},
      {"normalize", "-60 to 0"},
      {"fade", "0 to 600"},
      {"loops", "1 to 1000"},
      {"threads", "0 to 8"},
  };
  for (const auto& [name, range] : ranges) EXPECT_EQ(range_text(*find_option(name)), range) << name;
  const OptionInfo& threads = *find_option("threads");
  EXPECT_EQ(option_text(threads, threads.accepted), "0 (as many as the machine has) to 8 threads");
  const OptionInfo& normalize = *find_option("normalize");
  EXPECT_EQ(option_text(normalize, "{default} in {range}; {nothing}"), "-1 in -60 to 0; {nothing}");
  const OptionInfo& gain = *find_option("gain");
  EXPECT_EQ(user_number(gain, -425), "-4.25");
  EXPECT_EQ(user_number(gain, 5, true), "+0.05");
}

// Every front end looks options up by these fields: a name once, a short
// form once, a value's name for each option that takes one, and for each
// number a range that holds its default.
TEST(OptionTable, NamesAreUniqueAndEachValueIsDescribed) {
  std::set<std::string> names;
  std::set<char> letters;
  for (const OptionInfo& info : option_table()) {
    EXPECT_TRUE(names.insert(std::string(info.name)).second) << info.name;
    if (info.short_form != 0) {
      EXPECT_TRUE(letters.insert(info.short_form).second) << info.name;
    }
    EXPECT_FALSE(info.help.empty()) << info.name;
    EXPECT_FALSE(info.since.empty()) << info.name;
    const bool valued = info.type != OptionType::flag;
    EXPECT_EQ(valued, !info.accepted.empty()) << info.name;
    if (info.type == OptionType::count || info.type == OptionType::decibels ||
        info.type == OptionType::seconds) {
      EXPECT_LE(info.lowest, info.highest) << info.name;
      if (!info.default_text.empty()) {
        OptionValue value;
        EXPECT_TRUE(parse_option_value(info, info.default_text, value)) << info.name;
      }
    }
    const std::string needs = needs_text(info);
    for (std::string_view list : {std::string_view(needs), info.excludes}) {
      for (std::size_t from = 0; from < list.size();) {
        const std::size_t space = std::min(list.find(' ', from), list.size());
        EXPECT_NE(find_option(list.substr(from, space - from)), nullptr)
            << info.name << ": " << list;
        from = space + 1;
      }
    }
  }
  EXPECT_EQ(find_short_option('r'), find_option("rate"));
  EXPECT_EQ(find_short_option('x'), nullptr);
  EXPECT_EQ(find_option("rat"), nullptr);
}

// The fields of a conversion's options that the table's options set.
std::string fields_of(const ConvertOptions& o) {
  return "rate " + std::to_string(o.sample_rate) + " tempo " + std::to_string(o.tempo_adjust) +
         " check " + std::to_string(o.check_only) + " rendering " +
         std::to_string(static_cast<int>(o.rendering)) + " bits " + std::to_string(o.bits) +
         " gain " + std::to_string(o.gain_centibels) + " normalize " + std::to_string(o.normalize) +
         " peak " + std::to_string(o.normalize_centibels) + " phase " +
         std::to_string(static_cast<int>(o.step_phase)) + " threads " + std::to_string(o.threads) +
         " muted " + std::to_string(o.muted_voices) + " from " + std::to_string(o.loop_from) +
         " loops " + std::to_string(o.loops) + " fade " + std::to_string(o.fade_ms) + " points " +
         std::to_string(o.loop_points);
}

// The table's stores give a conversion what the command line gives it for
// the same words: a front end that stores through the table converts as
// the program does.
TEST(OptionTable, TheTablesStoresConvertAsTheCommandLineDoes) {
  // A value of each kind other than its default.
  auto sample = [](const OptionInfo& info) -> std::string {
    switch (info.type) {
      case OptionType::flag:
        return "";
      case OptionType::choice:
        return std::string(info.choices.substr(0, info.choices.find('|')));
      case OptionType::voices:
        return "2,5";
      default:
        return user_number(info, info.highest == INT32_MAX ? 1 : info.highest);
    }
  };
  auto converted = [](std::vector<std::string> words) {
    words.insert(words.begin(), {"tinkra", "--band-limited"});
    words.push_back("song.mml");
    std::vector<std::string_view> views(words.begin(), words.end());
    Console console;
    return options_of(parse_command_line(views, console));
  };
  int stored = 0;
  for (const OptionInfo& info : option_table()) {
    if (info.store == nullptr) continue;
    ++stored;
    const std::string value = sample(info);
    const std::string word = "--" + std::string(info.name) + (value.empty() ? "" : "=" + value);
    ConvertOptions expected = converted({});
    OptionValue read;
    ASSERT_TRUE(parse_option_value(info, value, read)) << word;
    info.store(expected, read);
    EXPECT_EQ(fields_of(converted({word})), fields_of(expected)) << word;
  }
  EXPECT_GE(stored, 14);
  // --normalize alone keeps the peak's default.
  ConvertOptions alone = converted({});
  find_option("normalize")->store(alone, OptionValue{});
  EXPECT_EQ(fields_of(converted({"--normalize"})), fields_of(alone));
}

}  // namespace
}  // namespace tinkra::testing

namespace tinkra::testing {
namespace {

// The command line's words after the program's name and before the score's,
// as the reading takes them: what it says, or "taken" when it takes them.
std::string said_to(std::vector<std::string> given) {
  given.insert(given.begin(), "tinkra");
  given.push_back("song.mml");
  const std::vector<std::string_view> words(given.begin(), given.end());
  Console console;
  try {
    CommandLine line;
    parse_command_line(words, line, console);
  } catch (const FatalStop&) {
    return console.captured();
  }
  return "taken" + console.captured();
}

TEST(OptionClashes, TheCommandLineSaysWhatTheTableSaysInTheOrderItChecks) {
  const std::string bad = "tinkra: bad value in ";
  const std::string once = "the file holds one pass of the loop, which its player repeats; ";
  struct Case {
    std::vector<std::string> words;
    std::string said;
  };
  std::vector<Case> cases = {
      {{"--bits", "24"}, bad + "\"--bits=24\": the exact rendering is 8-bit; --bits goes with --band-limited\n"},
      // A value that asks for nothing goes with every rendering.
      {{"--threads=0", "--gain=0", "--phase=minimum"}, bad + "\"--phase=minimum\": the exact rendering has no step; --phase goes with --band-limited\n"},
      {{"--threads=0", "--gain=0"}, "taken"},
      // Power by power: the width first, two channels before a gain.
      {{"--threads=4", "--phase=linear", "--bits=8"}, bad + "\"--bits=8\": the exact rendering is 8-bit; --bits goes with --band-limited\n"},
      {{"--gain=1", "--threads=4"}, bad + "\"--threads=4\": the exact rendering runs on one thread; --threads goes with --band-limited\n"},
      {{"--gain=1", "--pan=0"}, bad + "\"--pan\": the exact rendering has one channel; --pan goes with --band-limited\n"},
      // Of two options that need one power, the table's later one.
      {{"--normalize", "--gain=-2"}, bad + "\"--normalize\": the exact rendering keeps its samples; a gain goes with --band-limited\n"},
      {{"--band-limited", "--normalize=-3", "--gain=-2"}, bad + "\"--gain\": --normalize chooses the gain itself\n"},
      {{"--band-limited", "--normalize", "--gain=0", "--bits=24", "--phase=linear", "--threads=2", "--pan=9"}, "taken"},
      // Among the file outputs each pair where the run checks it.
      {{"--check", "--events=x.jsonl", "--midi=x.mid"}, bad + "\"--midi\": a check writes no file\n"},
      {{"-c", "--events=x.jsonl"}, bad + "\"--events\": a check writes no file\n"},
      {{"--stems", "-c"}, bad + "\"--stems\": a check writes no file\n"},
      {{"--stems", "--format=wav"}, "taken"},
      {{"--fade=0", "--loops=3", "--loop-points"}, bad + "\"--loop-points\": " + once + "--loops goes without it\n"},
      {{"--fade=2", "--loop-points"}, bad + "\"--loop-points\": " + once + "--fade goes without it\n"},
  };
  if (sound_files_built_in()) {
    // The format is checked before the check's outputs.
    cases.push_back({{"-c", "--stems", "--format=flac"}, bad + "\"--stems\": stems are WAVE files; give --format=wav\n"});
  }
  for (const Case& c : cases) EXPECT_EQ(said_to(c.words), c.said) << c.words.front();
}

TEST(OptionClashes, TheEngineRefusesWhatItsRenderingCannotDoAndLeavesTheRestAside) {
  const auto with = [](Rendering rendering, auto set) {
    ConvertOptions o;
    o.rendering = rendering;
    set(o);
    return option_problem(o);
  };
  using O = ConvertOptions&;
  EXPECT_EQ(with(Rendering::exact, [](O o) { o.step_phase = StepPhase::linear; }),
            "bad option step_phase: only the band-limited rendering has a step");
  EXPECT_EQ(with(Rendering::plain, [](O o) { o.normalize = true; }),
            "bad option gain: only the band-limited rendering takes a gain");
  EXPECT_EQ(with(Rendering::exact, [](O o) { o.stereo = true; }),
            "bad option stereo: only the band-limited rendering makes two channels");
  // Two channels are checked after every range, a gain before them.
  EXPECT_EQ(with(Rendering::exact, [](O o) { o.stereo = true; o.gain_centibels = 5; }),
            "bad option gain: only the band-limited rendering takes a gain");
  EXPECT_EQ(with(Rendering::exact, [](O o) { o.stereo = true; o.loops = 0; }),
            "bad option loops=0: 1 to 1000 passes of the loop");
  EXPECT_EQ(with(Rendering::band_limited, [](O o) { o.loop_points = true; o.fade_ms = 5; }),
            "bad option loop_points=1: loop points mark one pass: loops 1 and no fade");
  EXPECT_EQ(with(Rendering::band_limited, [](O o) { o.bits = 12; }),
            "bad option bits=12: the band-limited rendering makes 8, 16 or 24 bits");
  // A conversion leaves aside what its rendering has no use for: the width
  // and the threads of the exact one, a gain beside --normalize.
  EXPECT_EQ(with(Rendering::exact, [](O o) { o.bits = 24; o.threads = 4; }), "");
  EXPECT_EQ(with(Rendering::band_limited, [](O o) { o.gain_centibels = 5; o.normalize = true; }), "");
}

TEST(OptionClashes, EachPairHasOneTextAndEachNeedARenderingThatAsksForIt) {
  for (const OptionInfo& info : option_table()) {
    if (info.needs != Capability::none) {
      EXPECT_EQ(needs_text(info), "band-limited") << info.name;
      EXPECT_NE(renderings_that_can(info.needs), "") << info.name;
    }
    const int names = info.excludes.empty() ? 0 : static_cast<int>(std::count(info.excludes.begin(), info.excludes.end(), ' ')) + 1;
    if (!info.excluded_why.empty()) {
      const int texts = static_cast<int>(std::count(info.excluded_why.begin(), info.excluded_why.end(), '|')) + 1;
      EXPECT_TRUE(texts == 1 || texts == names) << info.name;
    }
    // Each pair that excludes each other is named by the one row that says why.
    for (int k = 0; k < names; ++k) {
      const OptionClash clash = excluded_pair([&](const OptionInfo& asked) {
        return asked.name == info.name || info.excludes.find(asked.name) != std::string_view::npos;
      }, std::string(info.name) + " " + std::string(info.excludes));
      ASSERT_TRUE(clash) << info.name;
      EXPECT_FALSE(clash.option->excluded_why.empty()) << info.name;
      EXPECT_NE(clash_reason(clash, Rendering::exact), "") << info.name;
    }
  }
  EXPECT_EQ(needs_text(*find_option("rate")), "");
  ConvertOptions panned;
  EXPECT_EQ(rendering_for(panned), Rendering::exact);
  panned.stereo = true;
  EXPECT_EQ(rendering_for(panned), Rendering::band_limited);
}

}  // namespace
}  // namespace tinkra::testing
