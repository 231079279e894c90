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
  refuse_excluded(line, console, "midi events check");
  if (line.events_name == STANDARD_STREAM && line.writes_standard_output()) {
    bad_value(console, "--events=-", "standard output carries the sound already");
  }
  if (!line.midi_name.empty() &&
      (line.midi_name == line.output_name || line.midi_name == line.events_name)) {
    bad_value(console, "--midi", "the MIDI file needs a name of its own");
  }
  if (!line.events_name.empty() && line.events_name == line.output_name) {
    bad_value(console, "--events", "the events file needs a name of its own");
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
  if (output_format(line.format).needs_sndfile) {
    if (!sound_files_built_in()) {
      fatal_exit(console, MessageId::no_sound_files, format_text(line.format));
    }
    refuse_excluded(line, console, "stems format");
    const std::uint32_t r = line.sample_rate;
    if (line.format == SoundFormat::opus && r != 8000 && r != 12000 && r != 16000 &&
        r != 24000 && r != 48000) {
      if (line.rate_given) {
        fatal_exit(console, MessageId::opus_rate, names_of(line).output, std::to_string(r));
      }
      // No rate asked for: the one Opus is made for, said on the way.
      line.sample_rate = 48000;
      Message note(MessageId::opus_default_rate);
      note.subject = names_of(line).output;
      std::string text;
      append_classic_text(text, note, console.name_style());
      console.write(text);
    }
  }
}

std::string_view format_text(SoundFormat format) { return output_format(format).text; }

bool sound_files_built_in() {
#ifdef TINKRA_HAVE_SNDFILE
  return true;
#else
  return false;
#endif
}

}  // namespace tinkra
