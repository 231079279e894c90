// The table of options: how each kind of value is read and where its range
// ends, the words its texts give, and what every front end relies on.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/run.h"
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
    for (std::string_view list : {info.needs, info.excludes}) {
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
