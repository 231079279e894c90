#include "cli/command_line.h"

#include "cli/console.h"
#include "cli/fatal.h"
#include "engine/classic_format.h"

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
    Message warning;
    warning.id = MessageId::option_invalid;
    warning.subject = word;
    std::string text;
    append_classic_text(text, warning);
    console.write(text);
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

CommandLine parse_command_line(std::span<const std::string_view> words,
                               Console& console) {
  CommandLine line;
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
        return line;
      }
      if (word == "--version") {
        line.action = Action::show_version;
        return line;
      }
      if (!word.empty() && word[0] == '/') {
        read_option(line, word, console);
        continue;
      }
    }
    ++name_words;
    if (name_words == 1) {
      set_input_name(line, word, console);
    } else if (name_words == 2) {
      take_output_name(line, word, console);
    }
  }
  if (line.input_name.empty()) print_usage(console);
  return line;
}

void print_usage_text(Console& console) {
  console.write("MML -> WAVE converter \"Tinkra ver.0.02\"\n");
  console.write("usage : Tinkra  [/Fnnnnn]  filename.mml  [filename.wav]\n");
  console.write("    option:\n");
  console.write("       /Fnnnnn : frequency of WAVE file (default is 22050)\n");
  console.write("       /A      : tempo adjust mode\n");
}

void print_usage(Console& console) {
  print_usage_text(console);
  fatal_exit(console);
}

}  // namespace tinkra
