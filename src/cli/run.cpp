#include "cli/run.h"

#include <memory>
#include <unistd.h>

#include "cli/background_sink.h"
#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/console_messages.h"
#include "cli/fatal.h"
#include "cli/output_file.h"
#include "cli/score_file.h"
#include "cli/standard_output.h"
#include "engine/convert.h"
#include "engine/gnu_format.h"

namespace tinkra {

namespace {

GnuNames names_of(const CommandLine& line) {
  using std::string_view;
  return {line.reads_standard_input() ? string_view("<stdin>") : string_view(line.input_name),
          line.writes_standard_output() ? string_view("<stdout>")
                                        : string_view(line.output_name)};
}

// A file that cannot be opened: the default text names it; the gnu form
// also gives the reason.
[[noreturn]] void open_failure(const CommandLine& line, Console& console,
                               const std::string& name, int error,
                               std::string_view what = {}) {
  if (line.diagnostics == Diagnostics::classic) {
    fatal_exit(console, MessageId::open_error, name);
  }
  Message m(MessageId::open_error);
  m.subject = name;
  m.detail = what;
  m.system_error = error;
  std::string text;
  append_gnu(text, m, names_of(line));
  console.write(text);
  fatal_exit(console);
}

// The score first, so a missing score never creates or empties the WAVE file.
void open_score(const CommandLine& line, ScoreFile& score, Console& console) {
  if (line.reads_standard_input()) {
    // Nobody types a score at a prompt: a terminal here is a mistake.
    if (isatty(0)) fatal_exit(console, MessageId::terminal_input);
    score.use_standard_input();
  } else if (!score.open(line.input_name)) {
    open_failure(line, console, line.input_name, score.last_error());
  }
}

int convert_files(const CommandLine& line, Console& console) {
  ScoreFile score;
  open_score(line, score, console);
  OutputFile file;
  StandardOutput standard_output;
  NoOutput nothing;
  ByteSink* wave = &nothing;
  if (line.writes_standard_output() && !line.check) {
    wave = &standard_output;
  } else if (!line.check) {
    if (score.is_same_file(line.output_name)) {
      fatal_exit(console, MessageId::same_file);
    }
    if (!file.open(line.output_name)) {
      open_failure(line, console, line.output_name,
                   file.failure().error_number, file.failure().what);
    }
    wave = &file;
  }
  // A WAVE file that cannot seek gets its header first, from a first pass
  // over the score: the score must then be readable twice.
  if (!line.check && !wave->can_rewind()) {
    switch (score.make_rereadable()) {
      case ScoreFile::Hold::held:
        break;
      case ScoreFile::Hold::too_large:
        fatal_exit(console, MessageId::score_too_large, names_of(line).score,
                   SCORE_MEMORY_LIMIT_TEXT);
      case ScoreFile::Hold::failed:
        fatal_exit(console, MessageId::read_error);
    }
  }
  // Files that can seek are written on a second thread. Standard output is
  // written on this one, so that a reader that goes away ends the run by
  // SIGPIPE as it would any other program in a pipeline.
  std::unique_ptr<BackgroundSink> background;
  if (wave == &file && file.can_rewind()) {
    background = std::make_unique<BackgroundSink>(file);
    wave = background.get();
  }

  ConvertOptions options;
  options.sample_rate = line.sample_rate;
  options.tempo_adjust = line.tempo_adjust;
  options.check_only = line.check;
  options.extra_warnings = line.diagnostics == Diagnostics::gnu;
  std::unique_ptr<MessageSink> messages;
  if (line.diagnostics == Diagnostics::gnu) {
    messages = std::make_unique<GnuMessages>(
        console, names_of(line), line.quiet, isatty(2) == 1,
        [&score] { return score.fraction_read(); });
  } else {
    messages = std::make_unique<ConsoleMessages>(console, line.quiet, line.check);
  }
  ConvertResult result = convert(options, score, *wave, *messages);
  // An unfinished file is thrown away as `file` goes.
  return result.completed ? 0 : 1;
}

}  // namespace

int run_tinkra(std::span<const std::string_view> words, Console& out,
               Console& err) {
  CommandLine line;
  Console said;  // what reading the words said, until the stream is known
  bool read = false;
  try {
    parse_command_line(words, line, said);
    read = true;
  } catch (const FatalStop&) {
  }
  Console& messages = line.new_mode ? err : out;
  messages.write(said.captured());
  if (!read) return 1;
  try {
    switch (line.action) {
      case Action::show_help:
        print_usage_text(out);
        return 0;
      case Action::show_all_options:
        print_all_options(out);
        return 0;
      case Action::show_version:
        out.write(VERSION_TEXT);
        return 0;
      case Action::convert:
        return convert_files(line, messages);
    }
  } catch (const FatalStop&) {
    // The files were closed, and the unfinished WAVE file removed, as the
    // stack unwound.
  }
  return 1;
}

}  // namespace tinkra
