#include "cli/command_line.h"

#include <algorithm>
#include <array>

#include "cli/console.h"
#include "cli/fatal.h"
#include "report/classic_format.h"

namespace tinkra {

namespace {

constexpr std::uint32_t kMaxSampleRate = 65535;

void take_output_name(CommandLine& line, std::string_view word,
                      Console& console) {
  if (word.size() >= OUTPUT_NAME_SIZE) fatal_exit(console, MessageId::bad_filename);
  line.output_name.assign(word);
}

void read_option(CommandLine& line, std::string_view word, Console& console) {
  char kind = word.size() > 1 ? word[1] : '\0';
  if (kind == 'A') {
    line.tempo_adjust = true;
  } else if (kind == 'F') {
    std::string_view text = word.substr(2);
    std::int64_t rate = parse_frequency(text);
    if (rate < 1 || rate > kMaxSampleRate) {
      fatal_exit(console, MessageId::bad_frequency, text);
    }
    line.sample_rate = static_cast<std::uint32_t>(rate);
  } else {
    Message warning(MessageId::option_invalid);
    warning.subject = word;
    std::string text;
    append_classic_text(text, warning);
    console.write(text);
  }
}

[[noreturn]] void bad_value(Console& console, std::string_view word,
                            std::string_view accepted) {
  fatal_exit(console, MessageId::bad_option_value, word, accepted);
}

// A long option, --name or --name=value.
struct LongOption {
  std::string_view name;
  bool takes_value;
  void (*apply)(CommandLine& line, std::string_view word,
                std::string_view value, Console& console);
};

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

constexpr std::array<LongOption, 12> kLongOptions = {{
    {"output", true,
     [](CommandLine& line, std::string_view word, std::string_view value,
        Console& console) {
       if (value.empty()) {
         bad_value(console, word, "an output name, or - for standard output");
       }
       if (value.size() >= OUTPUT_NAME_SIZE) {
         fatal_exit(console, MessageId::bad_filename);
       }
       line.output_option.assign(value);
     }},
    {"rate", true,
     [](CommandLine& line, std::string_view word, std::string_view value,
        Console& console) {
       std::uint32_t rate = 0;
       bool digits = !value.empty() && value.size() <= 5;
       for (char c : value) {
         digits = digits && c >= '0' && c <= '9';
         if (digits) rate = rate * 10 + static_cast<std::uint32_t>(c - '0');
       }
       if (!digits || rate < 1 || rate > kMaxSampleRate) {
         bad_value(console, word, "the rate is a whole number of Hz from 1 to 65535");
       }
       line.sample_rate = rate;
     }},
    {"tempo-adjust", false,
     [](CommandLine& line, std::string_view, std::string_view, Console&) {
       line.tempo_adjust = true;
     }},
    {"quiet", false,
     [](CommandLine& line, std::string_view, std::string_view, Console&) {
       line.quiet = true;
     }},
    {"check", false,
     [](CommandLine& line, std::string_view, std::string_view, Console&) {
       line.check = true;
     }},
    {"diagnostics", true,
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
    {"band-limited", false,
     [](CommandLine& line, std::string_view, std::string_view, Console&) {
       line.band_limited = true;
     }},
    {"bits", true,
     [](CommandLine& line, std::string_view word, std::string_view value,
        Console& console) {
       if (value != "8" && value != "16") bad_value(console, word, "8 or 16");
       line.bits = value == "8" ? 8 : 16;
     }},
    {"mute", true,
     [](CommandLine& line, std::string_view word, std::string_view value,
        Console& console) {
       line.muted_voices = static_cast<std::uint8_t>(
           line.muted_voices | voice_list(word, value, console));
     }},
    {"solo", true,
     [](CommandLine& line, std::string_view word, std::string_view value,
        Console& console) {
       line.solo_voices = static_cast<std::uint8_t>(
           line.solo_voices | voice_list(word, value, console));
     }},
    {"stems", false,
     [](CommandLine& line, std::string_view, std::string_view, Console&) {
       line.stems = true;
     }},
    {"help", true,
     [](CommandLine& line, std::string_view word, std::string_view value,
        Console& console) {
       if (value != "all") bad_value(console, word, "--help, or --help=all for every option");
       line.action = Action::show_all_options;
     }},
}};

void read_long_option(CommandLine& line, std::string_view word,
                      Console& console) {
  line.new_mode = true;
  std::string_view body = word.substr(2);
  std::size_t equals = body.find('=');
  std::string_view name = body.substr(0, equals);
  bool has_value = equals != std::string_view::npos;
  std::string_view value = has_value ? body.substr(equals + 1) : std::string_view{};
  for (const LongOption& option : kLongOptions) {
    if (option.name != name) continue;
    if (has_value != option.takes_value) {
      bad_value(console, word,
                option.takes_value ? "it takes a value, as --name=value"
                                   : "it takes no value");
    }
    option.apply(line, word, value, console);
    return;
  }
  fatal_exit(console, MessageId::unknown_option, word);
}

void take_name(CommandLine& line, int count, std::string_view word,
               Console& console) {
  if (count == 1) {
    if (word == STANDARD_STREAM) {
      line.new_mode = true;
      line.input_name.assign(1, '-');  // no name to derive the output's from
    } else {
      set_input_name(line, word, console);
    }
  } else if (count == 2) {
    if (word == STANDARD_STREAM) line.new_mode = true;
    take_output_name(line, word, console);
  }
}

// Options that each make sense alone but not together.
void check_combinations(const CommandLine& line, Console& console) {
  if (line.bits != 0 && !line.band_limited) {
    bad_value(console, line.bits == 8 ? "--bits=8" : "--bits=16",
              "the exact rendering is 8-bit; --bits goes with --band-limited");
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
    fatal_exit(console, MessageId::bad_filename);
  }
  out.replace(out.size() - 3, 3, "WAV");
}

void parse_command_line(std::span<const std::string_view> words,
                        CommandLine& line, Console& console) {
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
      if (word.starts_with("--")) {
        read_long_option(line, word, console);
        if (line.action != Action::convert) return;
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
  check_combinations(line, console);
}

CommandLine parse_command_line(std::span<const std::string_view> words,
                               Console& console) {
  CommandLine line;
  parse_command_line(words, line, console);
  return line;
}

void print_usage_text(Console& console) {
  console.write("MML -> WAVE converter \"Tinkra ver.0.02\"\n");
  console.write("usage : Tinkra  [/Fnnnnn]  filename.mml  [filename.wav]\n");
  console.write("    option:\n");
  console.write("       /Fnnnnn : frequency of WAVE file (default is 22050)\n");
  console.write("       /A      : tempo adjust mode\n");
}

void print_all_options(Console& console) {
  print_usage_text(console);
  console.write(
      "usage : tinkra [options] [--] score.mml|- [output.wav|-]\n"
      "    - as the score reads standard input (an output name is then needed);\n"
      "    - as the output writes the WAVE to standard output, messages to\n"
      "      standard error; ./- names a file called -\n"
      "    long options:\n"
      "       --output=FILE        : the WAVE file (- for standard output)\n"
      "       --rate=N             : sampling rate in Hz, 1 to 65535 (as /FN)\n"
      "       --tempo-adjust       : tempo adjust mode (as /A)\n"
      "       --quiet              : no progress and no closing line\n"
      "       --diagnostics=gnu    : one line per message, file:line:column:, on\n"
      "                              standard error (classic: the default form)\n"
      "       --check              : report every problem in the score, write\n"
      "                              nothing; status 1 if there is an error\n"
      "       --band-limited       : the band-limited rendering, 16-bit\n"
      "       --bits=16|8          : its sample width\n"
      "       --mute=LIST          : leave voices out of the mix (LIST: 1,3)\n"
      "       --solo=LIST          : leave every other voice out\n"
      "       --stems              : also one file per voice: song.1.WAV ...\n"
      "       --help, -h           : the usage text; --help=all: this text\n"
      "       --version            : the version\n"
      "       --                   : every later word is a name\n");
}

void print_usage(Console& console) {
  print_usage_text(console);
  fatal_exit(console);
}

}  // namespace tinkra
