#include "cli/output_options.h"

#include <string>

#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/fatal.h"
#include "cli/option_stores.h"
#include "cli/run_messages.h"
#include "report/classic_format.h"

namespace tinkra {

namespace {

[[noreturn]] void bad_value(Console& console, std::string_view word,
                            std::string_view accepted) {
  fatal_exit(console, MessageId::bad_option_value, word, accepted);
}

bool ends_with(std::string_view name, std::string_view end) {
  if (name.size() < end.size()) return false;
  for (std::size_t i = 0; i < end.size(); ++i) {
    // Setting bit 0x20 lowers an ASCII capital: 'F' (0x46) becomes 'f' (0x66), while '.' (0x2E)
    // has the bit already. `end` must therefore be given in lower case.
    if ((name[name.size() - end.size() + i] | 0x20) != end[i]) return false;
  }
  return true;
}

// The format an output name asks for by its ending.
SoundFormat format_of_name(std::string_view name) {
  for (std::size_t k = 0; k < sound_format_count(); ++k) {
    const OutputFormat& format = sound_format(k);
    if (!format.ending.empty() && ends_with(name, format.ending)) return format.id;
  }
  return SoundFormat::wav;
}

// The files beside the output: never the output, each other or standard
// output twice.
void check_side_files(const CommandLine& line, Console& console) {
  const auto& names = line.note_names;
  const auto option = [](const OutputFormat& format) { return "--" + std::string(format.name); };
  // A check writes none of the files of notes: the table says so of each.
  std::string with_check = "check";
  for (const OutputFormat& format : kOutputFormats) {
    if (format.takes == Takes::note_events) with_check.append(" ").append(format.name);
  }
  refuse_excluded(line, console, with_check);
  for (const OutputFormat& format : kOutputFormats) {
    if (names[static_cast<std::size_t>(format.id)] == STANDARD_STREAM &&
        line.writes_standard_output()) {
      bad_value(console, option(format) + "=-", "standard output carries the sound already");
    }
  }
  for (std::size_t i = 0; i < kOutputFormats.size(); ++i) {
    const std::string& name = names[i];
    if (name.empty()) continue;
    bool shared = name == line.output_name;
    for (std::size_t j = i + 1; j < kOutputFormats.size(); ++j) shared = shared || name == names[j];
    if (shared) {
      bad_value(console, option(kOutputFormats[i]),
                "the " + std::string(kOutputFormats[i].file_text) + " needs a name of its own");
    }
  }
}

}  // namespace

void check_output_options(CommandLine& line, Console& console) {
  check_side_files(line, console);
  if (!line.format_given) {
    // The default mode writes a WAVE file whatever the name: only the new
    // modes go by it.
    line.format = line.messages_to_stderr ? format_of_name(line.output_name) : SoundFormat::wav;
  }
  if (output_format(line.format).needs_sndfile && !sound_files_built_in()) {
    fatal_exit(console, MessageId::no_sound_files, format_text(line.format));
  }
  refuse_excluded(line, console, "stems format");
  const OutputFormat& format = output_format(line.format);
  if (!takes_rate(format, line.sample_rate)) {
    if (line.rate_given) {
      fatal_exit(console, format.rates.refused, names_of(line).output,
                 std::to_string(line.sample_rate));
    }
    // No rate asked for: the one the format is made for, said on the way.
    line.sample_rate = format.rates.rates.back();
    Message note(format.rates.chosen);
    note.subject = names_of(line).output;
    std::string text;
    append_classic_text(text, note, console.name_style());
    console.write(text);
  }
}

std::string_view format_text(SoundFormat format) { return output_format(format).text; }

// Decided when the program is built. --format is parsed either way, so a build without the library
// stops with no_sound_files.
bool sound_files_built_in() {
#ifdef TINKRA_HAVE_SNDFILE
  return true;
#else
  return false;
#endif
}

}  // namespace tinkra
