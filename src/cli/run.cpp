#include "cli/run.h"

#include <memory>

#include "cli/background_sink.h"
#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/fatal.h"
#include "cli/output_file.h"
#include "cli/score_file.h"
#include "engine/conversion.h"
#include "engine/playback.h"

namespace tinkra {

namespace {

[[noreturn]] void open_error(Console& console, const std::string& name) {
  console.write("file \"");
  console.write(name);
  console.write("\" open error.");
  fatal_exit(console, "");
}

// The score first, so a missing score never creates or empties the WAVE file.
void open_files(const CommandLine& line, ScoreFile& score, OutputFile& wave,
                Console& console) {
  if (!score.open(line.input_name)) open_error(console, line.input_name);
  if (score.is_same_file(line.output_name)) {
    fatal_exit(console, "error: input and output are the same file.");
  }
  if (!wave.open(line.output_name)) open_error(console, line.output_name);
}

int convert(const CommandLine& line, Console& console) {
  ScoreFile score;
  OutputFile wave;
  BackgroundSink writer(wave);
  auto conv = std::make_unique<Conversion>(console, score, writer,
                                           line.sample_rate, line.tempo_adjust);
  open_files(line, score, wave, console);
  write_wav_header(conv->writer, 0, line.sample_rate);
  run_playback(*conv);
  write_wav_header(conv->writer, conv->tone.sample_count, line.sample_rate);
  if (!writer.finish() || !wave.commit()) {
    fatal_exit(console, "\nfile write error.");
  }
  console.write("\nCompleted.\n");
  return 0;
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
        return convert(line, console);
    }
  } catch (const FatalStop&) {
    // The files were closed, and the unfinished WAVE file removed, as the
    // stack unwound.
  }
  return 1;
}

}  // namespace tinkra
