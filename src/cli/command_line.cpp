#include "cli/command_line.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/fatal.h"
#include "cli/game_options.h"
#include "cli/long_option.h"
#include "cli/output_options.h"
#include "engine/convert.h"
#include "report/classic_format.h"

namespace tinkra {

namespace {


constexpr std::string_view kNameTooLong = "names are at most 257 characters";

// A name that cannot be taken. With options the message says why; the
// default console has one text for every bad name.
[[noreturn]] void refuse_name(Console& console, std::string_view word, std::string_view why) {
  if (!console.whole_messages()) fatal_exit(console, MessageId::bad_filename);
  fatal_exit(console, MessageId::bad_name, word, why);
}

void take_output_name(CommandLine& line, std::string_view word,
                      Console& console) {
  if (word.size() >= OUTPUT_NAME_SIZE) refuse_name(console, word, kNameTooLong);
  line.output_name.assign(word);
}

void read_option(CommandLine& line, std::string_view word, Console& console) {
  char kind = word.size() > 1 ? word[1] : '\0';
  if (kind == 'A') {
    line.tempo_adjust = true;
  } else if (kind == 'F') {
    std::string_view text = word.substr(2);
    std::int64_t rate = parse_frequency(text);
    if (rate < 1 || rate > MAX_SAMPLE_RATE) {
      fatal_exit(console, MessageId::bad_frequency, text);
    }
    line.sample_rate = static_cast<std::uint32_t>(rate);
    line.rate_given = true;
  } else {
    Message warning(MessageId::option_invalid);
    warning.subject = word;
    std::string text;
    append_classic_text(text, warning, console.name_style());
    console.message(text);
  }
}

// A number of dB with at most two decimals, "-4.2", "+3" or "0.25", in
// hundredths of a dB.
bool parse_decibels(std::string_view text, std::int32_t& centibels) {
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  std::int64_t value = 0;
  int digits = 0;
  int decimals = -1;  // digits after the point; -1 before it
  for (char c : text) {
    if (c == '.' && decimals < 0) {
      decimals = 0;
      continue;
    }
    if (c < '0' || c > '9' || digits >= 6 || decimals >= 2) return false;
    value = value * 10 + (c - '0');
    ++digits;
    if (decimals >= 0) ++decimals;
  }
  if (digits == 0) return false;
  for (int d = std::max(decimals, 0); d < 2; ++d) value *= 10;
  centibels = static_cast<std::int32_t>(negative ? -value : value);
  return true;
}

[[noreturn]] void bad_value(Console& console, std::string_view word,
                            std::string_view accepted) {
  fatal_exit(console, MessageId::bad_option_value, word, accepted);
}

// A list of voices, "1,3,6": bit k for voice k + 1.
std::uint8_t voice_list(std::string_view word, std::string_view value,
                        Console& console) {
  std::uint8_t voices = 0;
  bool ok = !value.empty();
  for (std::size_t from = 0; ok && from <= value.size();) {
    std::size_t comma = std::min(value.find(',', from), value.size());
    std::string_view item = value.substr(from, comma - from);
    ok = item.size() == 1 && item[0] >= '1' && item[0] <= '6';
    if (ok) voices = static_cast<std::uint8_t>(voices | 1u << (item[0] - '1'));
    from = comma + 1;
  }
  if (!ok) bad_value(console, word, "voices 1 to 6, separated by commas, as 1,3");
  return voices;
}

constexpr std::array<LongOption, 17> kLongOptions = {{
    {"output", Value::required,
     [](CommandLine& line, std::string_view word, std::string_view value,
        Console& console) {
       if (value.empty()) {
         bad_value(console, word, "an output name, or - for standard output");
       }
       if (value.size() >= OUTPUT_NAME_SIZE) refuse_name(console, value, kNameTooLong);
       line.output_option.assign(value);
     }},
    {"rate", Value::required,
     [](CommandLine& line, std::string_view word, std::string_view value,
        Console& console) {
       std::uint32_t rate = 0;
       bool digits = !value.empty() && value.size() <= 5;
       for (char c : value) {
         digits = digits && c >= '0' && c <= '9';
         if (digits) rate = rate * 10 + static_cast<std::uint32_t>(c - '0');
       }
       if (!digits || rate < 1 || rate > MAX_SAMPLE_RATE) {
         bad_value(console, word,
                   std::string("the rate is a whole number of Hz from ").append(SAMPLE_RATE_RANGE));
       }
       line.sample_rate = rate;
       line.rate_given = true;
     }},
    {"tempo-adjust", Value::none,
     [](CommandLine& line, std::string_view, std::string_view, Console&) {
       line.tempo_adjust = true;
     }},
    {"quiet", Value::none,
     [](CommandLine& line, std::string_view, std::string_view, Console&) {
       line.quiet = true;
     }},
    {"check", Value::none,
     [](CommandLine& line, std::string_view, std::string_view, Console&) {
       line.check = true;
     }},
    {"diagnostics", Value::required,
     [](CommandLine& line, std::string_view word, std::string_view value,
        Console& console) {
       if (value == "classic") {
         line.diagnostics = Diagnostics::classic;
       } else if (value == "gnu") {
         line.diagnostics = Diagnostics::gnu;
       } else {
         bad_value(console, word, "classic or gnu");
       }
     }},
    {"band-limited", Value::none,
     [](CommandLine& line, std::string_view, std::string_view, Console&) {
       line.band_limited = true;
     }},
    {"bits", Value::required,
     [](CommandLine& line, std::string_view word, std::string_view value,
        Console& console) {
       if (value != "8" && value != "16" && value != "24") bad_value(console, word, "8, 16 or 24");
       line.bits = value == "8" ? 8 : value == "16" ? 16 : 24;
     }},
    {"gain", Value::required,
     [](CommandLine& line, std::string_view word, std::string_view value,
        Console& console) {
       std::int32_t centibels = 0;
       if (!parse_decibels(value, centibels) || centibels < GAIN_LOWEST || centibels > GAIN_HIGHEST) {
         bad_value(console, word, "a gain in dB from -60 to +24, such as -4.2");
       }
       line.gain_centibels = centibels;
     }},
    {"normalize", Value::after_equals_only,
     [](CommandLine& line, std::string_view word, std::string_view value,
        Console& console) {
       line.normalize = true;
       if (value.empty() && word.find('=') == std::string_view::npos) return;
       std::int32_t centibels = 0;
       if (!parse_decibels(value, centibels) || centibels < NORMALIZE_LOWEST || centibels > 0) {
         bad_value(console, word, "a peak in dBFS from -60 to 0, such as -1");
       }
       line.normalize_centibels = centibels;
     }},
    {"phase", Value::required,
     [](CommandLine& line, std::string_view word, std::string_view value,
        Console& console) {
       if (value == "linear") {
         line.step_phase = StepPhase::linear;
       } else if (value == "minimum") {
         line.step_phase = StepPhase::minimum;
       } else {
         bad_value(console, word, "linear or minimum");
       }
     }},
    {"threads", Value::required,
     [](CommandLine& line, std::string_view word, std::string_view value,
        Console& console) {
       if (value.size() != 1 || value[0] < '0' || value[0] > '0' + static_cast<int>(MAX_THREADS)) {
         bad_value(console, word, "0 (as many as the machine has) to 8 threads");
       }
       line.threads = static_cast<std::uint32_t>(value[0] - '0');
     }},
    {"mute", Value::required,
     [](CommandLine& line, std::string_view word, std::string_view value,
        Console& console) {
       line.muted_voices = static_cast<std::uint8_t>(
           line.muted_voices | voice_list(word, value, console));
     }},
    {"solo", Value::required,
     [](CommandLine& line, std::string_view word, std::string_view value,
        Console& console) {
       line.solo_voices = static_cast<std::uint8_t>(
           line.solo_voices | voice_list(word, value, console));
     }},
    {"stems", Value::none,
     [](CommandLine& line, std::string_view, std::string_view, Console&) {
       line.stems = true;
     }},
    {"watch", Value::none,
     [](CommandLine& line, std::string_view, std::string_view, Console&) {
       line.watch = true;
       // One line each, as editors read them.
       line.diagnostics = Diagnostics::gnu;
     }},
    {"help", Value::after_equals_only,
     [](CommandLine& line, std::string_view word, std::string_view value,
        Console& console) {
       if (value != "all") bad_value(console, word, "--help alone prints every option (all is its only value)");
       line.action = Action::show_help;
     }},
}};

// The short options, each a whole word, and the long option each stands for.
struct ShortOption {
  std::string_view word;
  std::string_view name;
};
constexpr std::array<ShortOption, 4> kShortOptions = {{
    {"-o", "output"}, {"-r", "rate"}, {"-q", "quiet"}, {"-c", "check"}}};

// The options that are words of their own rather than table entries.
constexpr std::array<std::string_view, 3> kWordOptions = {"help", "version", "lsp"};

// Calls fn(name) for every long option's name.
template <typename Fn>
void for_each_option_name(Fn fn) {
  for (const LongOption& option : kLongOptions) fn(option.name);
  for (const LongOption& option : game_options()) fn(option.name);
  for (const LongOption& option : output_options()) fn(option.name);
  for (std::string_view name : kWordOptions) fn(name);
}

// Edits that turn one text into the other: a letter put in, taken out,
// changed, or two neighbours swapped.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                          d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// The option a misspelt `name` most likely means: the only one it begins,
// or the nearest within a slip or two; empty when none is near.
std::string_view nearest_option(std::string_view name) {
  std::string_view begun;
  int begun_count = 0;
  std::string_view nearest;
  std::size_t best = name.size() <= 4 ? 1 : 2;
  for_each_option_name([&](std::string_view option) {
    if (name.size() >= 2 && option.starts_with(name)) {
      begun = option;
      ++begun_count;
    }
    const std::size_t distance = edit_distance(name, option);
    if (distance < best || (distance == best && nearest.empty())) {
      best = distance;
      nearest = option;
    }
  });
  return begun_count == 1 ? begun : nearest;
}

const LongOption* find_long_option(std::string_view name) {
  for (const LongOption& option : kLongOptions) {
    if (option.name == name) return &option;
  }
  for (const LongOption& option : game_options()) {
    if (option.name == name) return &option;
  }
  for (const LongOption& option : output_options()) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

// Reads the option in words[i], which may take words[i + 1] as its value;
// returns the index of the last word it used.
std::size_t read_option_word(CommandLine& line,
                             std::span<const std::string_view> words,
                             std::size_t i, const LongOption& option,
                             std::string_view value, bool has_value,
                             Console& console) {
  std::string_view word = words[i];
  if (option.value == Value::none && has_value) {
    bad_value(console, word, "it takes no value");
  }
  if (option.value == Value::required && !has_value) {
    if (i + 1 == words.size()) {
      bad_value(console, word,
                word.starts_with("--")
                    ? "it takes a value, as --name=value or --name value"
                    : "it takes a value, the next word");
    }
    // As typed, for a message about the value.
    std::string shown = std::string(word) + " " + std::string(words[i + 1]);
    option.apply(line, shown, words[i + 1], console);
    return i + 1;
  }
  option.apply(line, word, value, console);
  return i;
}

std::size_t read_long_option(CommandLine& line,
                             std::span<const std::string_view> words,
                             std::size_t i, Console& console) {
  std::string_view word = words[i];
  std::string_view body = word.substr(2);
  std::size_t equals = body.find('=');
  const LongOption* option = find_long_option(body.substr(0, equals));
  if (option == nullptr) {
    const std::string_view near = nearest_option(body.substr(0, equals));
    if (!near.empty()) {
      fatal_exit(console, MessageId::misspelt_option, word, "--" + std::string(near));
    }
    fatal_exit(console, MessageId::unknown_option, word);
  }
  bool has_value = equals != std::string_view::npos;
  std::string_view value = has_value ? body.substr(equals + 1) : std::string_view{};
  return read_option_word(line, words, i, *option, value, has_value, console);
}

// Why `word` is no score name: what a name needs, or the option it looks
// like ("-qc": short options go one a word).
std::string why_no_score_name(std::string_view word) {
  if (word.size() > 2 && word[0] == '-') {
    std::string apart;
    bool short_letters = true;
    for (char c : word.substr(1)) {
      bool known = c == 'h';
      for (const ShortOption& option : kShortOptions) known = known || option.word[1] == c;
      short_letters = short_letters && known;
      apart += apart.empty() ? "-" : " -";
      apart += c;
    }
    if (short_letters) return "short options go one a word: " + apart;
    const std::string_view body = word.substr(1);
    const std::string_view name = body.substr(0, body.find('='));
    bool long_name = false;
    for_each_option_name([&](std::string_view option) { long_name = long_name || option == name; });
    if (long_name) return "long options begin with two dashes: -" + std::string(word);
  }
  const std::size_t slash = word.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? word : word.substr(slash + 1);
  const bool plain = !last.empty() && last.find('.') == std::string_view::npos;
  return "a score's name needs a dot and three characters at its end, as " +
         (plain ? std::string(word) : std::string("song")) + ".mml";
}

const LongOption* short_option(std::string_view word) {
  for (const ShortOption& option : kShortOptions) {
    if (option.word == word) return find_long_option(option.name);
  }
  return nullptr;
}

void take_name(CommandLine& line, int count, std::string_view word,
               Console& console) {
  if (count == 1) {
    if (word == STANDARD_STREAM) {
      line.input_name.assign(1, '-');  // no name to derive the output's from
    } else {
      set_input_name(line, word, console);
    }
  } else if (count == 2) {
    take_output_name(line, word, console);
  }
}

bool names_a_score(std::string_view name) {
  if (name.size() < 4) return false;
  std::string_view end = name.substr(name.size() - 4);
  return end[0] == '.' && (end[1] | 0x20) == 'm' && (end[2] | 0x20) == 'm' &&
         (end[3] | 0x20) == 'l';
}

// Options that each make sense alone but not together.
void check_combinations(CommandLine& line, Console& console) {
  check_output_options(line, console);

  if (line.bits != 0 && !line.band_limited) {
    bad_value(console, line.bits == 8 ? "--bits=8" : line.bits == 16 ? "--bits=16" : "--bits=24",
              "the exact rendering is 8-bit; --bits goes with --band-limited");
  }
  if (line.step_phase != StepPhase::by_rate && !line.band_limited) {
    bad_value(console, line.step_phase == StepPhase::linear ? "--phase=linear" : "--phase=minimum",
              "the exact rendering has no step; --phase goes with --band-limited");
  }
  if (line.threads != 0 && !line.band_limited) {
    const std::string word = "--threads=" + std::to_string(line.threads);
    bad_value(console, word, "the exact rendering runs on one thread; --threads goes with --band-limited");
  }
  if ((line.gain_centibels != 0 || line.normalize) && !line.band_limited) {
    bad_value(console, line.normalize ? "--normalize" : "--gain",
              "the exact rendering keeps its samples; a gain goes with --band-limited");
  }
  if (line.gain_centibels != 0 && line.normalize) {
    bad_value(console, "--gain", "--normalize chooses the gain itself");
  }
  if (line.muted_voices & line.solo_voices) {
    bad_value(console, "--mute", "a voice cannot be both muted and solo");
  }
  if (line.stems && line.writes_standard_output()) {
    bad_value(console, "--stems", "stems are files beside the output, which is standard output");
  }
  if (line.stems && line.check) {
    bad_value(console, "--stems", "a check writes no file");
  }
  check_game_options(line, console);
  if (line.watch && line.reads_standard_input()) {
    bad_value(console, "--watch", "standard input cannot be watched; name the score's file");
  }
  if (line.watch && line.writes_standard_output()) {
    bad_value(console, "--watch", "each save writes the output anew, which standard output cannot take");
  }
}

}  // namespace

std::int64_t parse_frequency(std::string_view text) {
  constexpr std::int64_t kCeiling = 1'000'000'000'000;  // far above any rate
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  std::int64_t sign = 1;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') sign = -1;
    ++i;
  }
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > kCeiling) value = kCeiling;
  }
  return sign * value;
}

void set_input_name(CommandLine& line, std::string_view word,
                    Console& console) {
  line.input_name.assign(word);
  take_output_name(line, word, console);
  std::string& out = line.output_name;
  if (out.size() < 4 || out[out.size() - 4] != '.') {
    refuse_name(console, word, why_no_score_name(word));
  }
  out.replace(out.size() - 3, 3, "WAV");
}

bool asks_for_options(std::span<const std::string_view> words) {
  int name_words = 0;
  bool names_only = false;
  for (std::size_t i = 1; i < words.size(); ++i) {
    std::string_view word = words[i];
    if (!names_only) {
      if (word == "--") {
        names_only = true;
        continue;
      }
      if (word == "--help" || word == "-h" || word == "--version" || word == "--lsp") return false;
      if (word.starts_with("--") || short_option(word) != nullptr) return true;
      if (!word.empty() && word[0] == '/') continue;
    }
    if (++name_words <= 2 && word == STANDARD_STREAM) return true;
  }
  return false;
}

void parse_command_line(std::span<const std::string_view> words,
                        CommandLine& line, Console& console) {
  line.messages_to_stderr = asks_for_options(words);
  int name_words = 0;
  bool names_only = false;  // after "--" every word is a name
  for (std::size_t i = 1; i < words.size(); ++i) {
    std::string_view word = words[i];
    if (!names_only) {
      if (word == "--") {
        names_only = true;
        continue;
      }
      if (word == "--help" || word == "-h") {
        line.action = Action::show_help;
        return;
      }
      if (word == "--version") {
        line.action = Action::show_version;
        return;
      }
      if (word == "--lsp") {
        line.action = Action::serve_lsp;
        return;
      }
      if (word.starts_with("--")) {
        i = read_long_option(line, words, i, console);
        if (line.action != Action::convert) return;
        continue;
      }
      if (const LongOption* option = short_option(word)) {
        i = read_option_word(line, words, i, *option, {}, false, console);
        continue;
      }
      if (!word.empty() && word[0] == '/') {
        read_option(line, word, console);
        continue;
      }
    }
    ++name_words;
    take_name(line, name_words, word, console);
  }
  // --output wins over a second name.
  if (!line.output_option.empty()) line.output_name = line.output_option;
  if (line.input_name.empty()) print_usage(console);
  if (line.reads_standard_input() && name_words < 2 &&
      line.output_option.empty() && !line.check) {
    fatal_exit(console, MessageId::no_output_name);
  }
  // A second name that ends in .mml is most likely a score typed where the
  // output goes ("tinkra - song.mml"): it would be overwritten with WAVE
  // data. Named by -o or --output it is meant.
  if (line.messages_to_stderr && line.output_option.empty() && name_words >= 2 &&
      names_a_score(line.output_name)) {
    fatal_exit(console, MessageId::output_looks_like_score, line.output_name);
  }
  check_combinations(line, console);
}

CommandLine parse_command_line(std::span<const std::string_view> words,
                               Console& console) {
  CommandLine line;
  parse_command_line(words, line, console);
  return line;
}

}  // namespace tinkra
