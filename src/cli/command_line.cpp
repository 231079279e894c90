#include "cli/command_line.h"

#include <algorithm>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/fatal.h"
#include "cli/game_options.h"
#include "cli/option_stores.h"
#include "cli/output_options.h"
#include "engine/convert.h"
#include "engine/option_table.h"
#include "report/classic_format.h"

namespace tinkra {

namespace {

// A name that cannot be taken. With options the message says why; the
// default console has one text for every bad name.
[[noreturn]] void refuse_name(Console& console, std::string_view word, std::string_view why) {
  if (!console.whole_messages()) fatal_exit(console, MessageId::bad_filename);
  fatal_exit(console, MessageId::bad_name, word, why);
}

void take_output_name(CommandLine& line, std::string_view word,
                      Console& console) {
  if (word.size() >= OUTPUT_NAME_SIZE) refuse_name(console, word, NAME_TOO_LONG);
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
      fatal_exit(console, MessageId::bad_frequency, text, range_text(*find_option("rate")));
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

[[noreturn]] void bad_value(Console& console, std::string_view word,
                            std::string_view accepted) {
  // `word` is the option as the user should see it in the message, `accepted` says what would have
  // been right.
  fatal_exit(console, MessageId::bad_option_value, word, accepted);
}

// The words that stand alone and end the reading: the help, the version
// and the language server.
bool is_action_word(std::string_view word) {
  return word == "--help" || word == "-h" || word == "--version" || word == "--lsp";
}

// The option a short word stands for (-r, -o, ...), which the command line
// reads; null for any other word.
const OptionInfo* short_option(std::string_view word) {
  if (word.size() != 2 || word[0] != '-') return nullptr;
  const OptionInfo* info = find_short_option(word[1]);
  return info != nullptr && stores_option(*info) ? info : nullptr;
}

// What a word of the command line is.
enum class Word { action, long_option, short_option, classic_option, name };

// Walks the words after the program's name as the reading takes them:
// after "--" every word is a name. visit(kind, i) returns the index of the
// last word it took (i, or i + 1 for an option's value), or words.size()
// to stop.
template <typename Visit>
void walk_words(std::span<const std::string_view> words, Visit visit) {
  bool names_only = false;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string_view word = words[i];
    Word kind = Word::name;
    if (!names_only) {
      if (word == "--") {
        names_only = true;
        continue;
      }
      if (is_action_word(word)) {
        kind = Word::action;
      } else if (word.starts_with("--")) {
        kind = Word::long_option;
      } else if (short_option(word) != nullptr) {
        kind = Word::short_option;
      } else if (!word.empty() && word[0] == '/') {
        kind = Word::classic_option;
      }
    }
    i = visit(kind, i);
  }
}

// Calls fn(name) for every long option's name.
template <typename Fn>
void for_each_option_name(Fn fn) {
  for (const OptionInfo& info : option_table()) fn(info.name);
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

// The option of a long word that the command line reads as one with a
// value or none: --version and --lsp stand alone.
const OptionInfo* find_long_option(std::string_view name) {
  const OptionInfo* info = find_option(name);
  return info != nullptr && stores_option(*info) ? info : nullptr;
}

// Reads the option in words[i], which may take words[i + 1] as its value;
// returns the index of the last word it used.
std::size_t read_option_word(CommandLine& line,
                             std::span<const std::string_view> words,
                             std::size_t i, const OptionInfo& info,
                             std::string_view value, bool has_value,
                             Console& console) {
  std::string_view word = words[i];
  if (info.type == OptionType::flag && has_value) {
    bad_value(console, word, "it takes no value");
  }
  std::string shown;  // as typed, for a message about the value
  std::size_t last = i;
  if (info.type != OptionType::flag && !info.value_optional && !has_value) {
    if (i + 1 == words.size()) {
      bad_value(console, word,
                word.starts_with("--")
                    ? "it takes a value, as --name=value or --name value"
                    : "it takes a value, the next word");
    }
    shown = std::string(word) + " " + std::string(words[i + 1]);
    word = shown;
    value = words[i + 1];
    has_value = true;
    last = i + 1;
  }
  OptionValue read;
  if (has_value && !parse_option_value(info, value, read)) {
    bad_value(console, word, option_text(info, info.accepted));
  }
  store_option(line, info, word, read, has_value, console);
  return last;
}

std::size_t read_long_option(CommandLine& line,
                             std::span<const std::string_view> words,
                             std::size_t i, Console& console) {
  std::string_view word = words[i];
  std::string_view body = word.substr(2);
  std::size_t equals = body.find('=');
  const OptionInfo* info = find_long_option(body.substr(0, equals));
  if (info == nullptr) {
    const std::string_view near = nearest_option(body.substr(0, equals));
    if (!near.empty()) {
      fatal_exit(console, MessageId::misspelt_option, word, "--" + std::string(near));
    }
    fatal_exit(console, MessageId::unknown_option, word);
  }
  bool has_value = equals != std::string_view::npos;
  std::string_view value = has_value ? body.substr(equals + 1) : std::string_view{};
  return read_option_word(line, words, i, *info, value, has_value, console);
}

// Why `word` is no score name: what a name needs, or the option it looks
// like ("-qc": short options go one a word).
std::string why_no_score_name(std::string_view word) {
  if (word.size() > 2 && word[0] == '-') {
    std::string apart;
    bool short_letters = true;
    for (char c : word.substr(1)) {
      short_letters = short_letters && find_short_option(c) != nullptr;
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
  // Setting bit 0x20 folds capitals to small letters, so "SONG.MML" matches as well.
  return end[0] == '.' && (end[1] | 0x20) == 'm' && (end[2] | 0x20) == 'm' &&
         (end[3] | 0x20) == 'l';
}

// Options that each make sense alone but not together.
void check_combinations(CommandLine& line, Console& console) {
  check_output_options(line, console);

  // What the rendering cannot do, and the options that exclude each other,
  // as the table of options says.
  refuse_lacking(line, console);
  refuse_excluded(line, console, "pan format");
  refuse_excluded(line, console, "gain normalize");
  if (line.muted_voices & line.solo_voices) {
    bad_value(console, "--mute", "a voice cannot be both muted and solo");
  }
  if (line.stems && line.writes_standard_output()) {
    bad_value(console, "--stems", "stems are files beside the output, which is standard output");
  }
  refuse_excluded(line, console, "stems check");
  check_game_options(line, console);
  if (line.watch && line.reads_standard_input()) {
    bad_value(console, "--watch", "standard input cannot be watched; name the score's file");
  }
  if (line.watch && line.writes_standard_output()) {
    bad_value(console, "--watch", "each save writes the output anew, which standard output cannot take");
  }
}

}  // namespace

// Reads blanks, a sign and digits, and stops at the first other character. No digits give 0, so
// the caller must check the range.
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
    // Clamping at every digit keeps the next multiplication far inside 64 bits however long the
    // text is; the result still exceeds any accepted rate.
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
  bool asks = false;
  int name_words = 0;
  walk_words(words, [&](Word kind, std::size_t i) {
    switch (kind) {
      case Word::action:
        return words.size();
      case Word::long_option:
      case Word::short_option:
        asks = true;
        return words.size();
      case Word::classic_option:
        return i;
      case Word::name:
        break;
    }
    if (++name_words <= 2 && words[i] == STANDARD_STREAM) {
      asks = true;
      return words.size();
    }
    return i;
  });
  return asks;
}

void parse_command_line(std::span<const std::string_view> words,
                        CommandLine& line, Console& console) {
  line.messages_to_stderr = asks_for_options(words);
  int name_words = 0;
  bool stopped = false;  // by a word that shows the help, the version, ...
  walk_words(words, [&](Word kind, std::size_t i) {
    const std::string_view word = words[i];
    switch (kind) {
      case Word::action:
        line.action = word == "--version" ? Action::show_version
                      : word == "--lsp"   ? Action::serve_lsp
                                          : Action::show_help;
        stopped = true;
        return words.size();
      case Word::long_option:
        i = read_long_option(line, words, i, console);
        stopped = line.action != Action::convert;
        return stopped ? words.size() : i;
      case Word::short_option:
        return read_option_word(line, words, i, *short_option(word), {}, false, console);
      case Word::classic_option:
        read_option(line, word, console);
        return i;
      case Word::name:
        break;
    }
    ++name_words;
    take_name(line, name_words, word, console);
    return i;
  });
  if (stopped) return;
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
  // Starts from the defaults; the other form builds on whatever the caller's line already holds.
  CommandLine line;
  parse_command_line(words, line, console);
  return line;
}

}  // namespace tinkra
