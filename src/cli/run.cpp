#include "cli/run.h"

#include "cli/background_sink.h"
#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/console_messages.h"
#include "cli/fatal.h"
#include "cli/output_file.h"
#include "cli/score_file.h"
#include "engine/convert.h"

namespace tinkra {

namespace {

// The score first, so a missing score never creates or empties the WAVE file.
void open_files(const CommandLine& line, ScoreFile& score, OutputFile& wave,
                Console& console) {
  if (!score.open(line.input_name)) {
    fatal_exit(console, MessageId::open_error, line.input_name);
  }
  if (score.is_same_file(line.output_name)) {
    fatal_exit(console, MessageId::same_file);
  }
  if (!wave.open(line.output_name)) {
    fatal_exit(console, MessageId::open_error, line.output_name);
  }
}

int convert_files(const CommandLine& line, Console& console) {
  ScoreFile score;
  OutputFile wave;
  open_files(line, score, wave, console);
  BackgroundSink writer(wave);
  ConsoleMessages messages(console);
  ConvertOptions options;
  options.sample_rate = line.sample_rate;
  options.tempo_adjust = line.tempo_adjust;
  ConvertResult result = convert(options, score, writer, messages);
  // An unfinished file is thrown away as `wave` goes.
  return result.completed ? 0 : 1;
}

}  // namespace

int run_tinkra(std::span<const std::string_view> words, Console& console) {
  try {
    CommandLine line = parse_command_line(words, console);
    switch (line.action) {
      case Action::show_help:
        print_usage_text(console);
        return 0;
      case Action::show_version:
        console.write(VERSION_TEXT);
        return 0;
      case Action::convert:
        return convert_files(line, console);
    }
  } catch (const FatalStop&) {
    // The files were closed, and the unfinished WAVE file removed, as the
    // stack unwound.
  }
  return 1;
}

}  // namespace tinkra
