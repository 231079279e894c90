#include "cli/run.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <new>
#include <sched.h>
#include <unistd.h>

#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/console_messages.h"
#include "cli/fatal.h"
#include "cli/render_files.h"
#include "cli/run_messages.h"
#include "cli/run_outputs.h"
#include "cli/score_file.h"
#include "cli/signals.h"
#include "cli/sound_file.h"
#include "cli/standard_output.h"
#include "cli/watch.h"
#include "engine/buffer_maker.h"
#include "engine/convert.h"
#include "engine/open_score.h"
#include "lsp/serve.h"
#include "report/gnu_format.h"
#include "tone/crew.h"

namespace tinkra {

namespace {

// The score first, so a missing score never creates or empties the WAVE file.
void open_score(const CommandLine& line, ScoreFile& score, Console& console,
                ClosedAtStart closed) {
  if (line.reads_standard_input()) {
    if (closed.input) fatal_exit(console, MessageId::stream_closed, "input");
    // Nobody types a score at a prompt: a terminal here is a mistake.
    if (isatty(0)) fatal_exit(console, MessageId::terminal_input);
    score.use_standard_input();
  } else if (!score.open(line.input_name)) {
    open_failure(line, console, line.input_name, score.last_error());
  }
}

// Passes every message on but the closing one, which is held back until
// every file of the run is in place.
class HeldMessages : public MessageSink {
 public:
  explicit HeldMessages(MessageSink& to) : to_(to) {}
  void progress(std::int32_t read_count) override { to_.progress(read_count); }
  void report(const Message& message) override {
    if (message.id == MessageId::completed) {
      summary_ = message.summary;
      return;
    }
    to_.report(message);
  }
  void release() {
    Message closing(MessageId::completed);
    closing.summary = summary_;
    to_.report(closing);
  }

 private:
  MessageSink& to_;
  RunSummary summary_;
};

// Passes on every message but the note of clipped samples.
class WithoutClipping : public MessageSink {
 public:
  explicit WithoutClipping(MessageSink& to) : to_(to) {}
  void progress(std::int32_t read_count) override { to_.progress(read_count); }
  void report(const Message& message) override {
    if (message.id != MessageId::samples_clipped) to_.report(message);
  }

 private:
  MessageSink& to_;
};

// An encoder that fails says why in a message of its own when the run
// ends; the engine's bare "file write error." before it would tell less.
class WithoutEncoderWriteError : public MessageSink {
 public:
  WithoutEncoderWriteError(MessageSink& to, const FrameSink& sound)
      : to_(to), sound_(sound) {}
  void progress(std::int32_t read_count) override { to_.progress(read_count); }
  void report(const Message& message) override {
    if (message.id == MessageId::write_error && !sound_.failure().empty()) return;
    to_.report(message);
  }

 private:
  MessageSink& to_;
  const FrameSink& sound_;
};

// Helpers for a rendering that makes its samples on threads, when no count
// is asked for: the processors this process may run on (its affinity, not
// the machine's count), up to six threads in all.
unsigned helpers_for_this_process() {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return CrewOnCall::kMachine;
  const int processors = CPU_COUNT(&allowed);
  return processors <= 1 ? 0u : static_cast<unsigned>(std::min(processors - 1, 5));
}

}  // namespace

ConvertOptions options_of(const CommandLine& line) {
  ConvertOptions options = line.conversion;
  options.sample_rate = line.sample_rate;
  options.tempo_adjust = line.tempo_adjust;
  options.check_only = line.check;
  // With any option both forms give, and count, the same warnings.
  options.extra_warnings = line.messages_to_stderr;
  options.every_error = line.diagnostics == Diagnostics::gnu;
  options.muted_voices = line.silent_voices();
  options.loop_from = line.engine_loop_from();
  if (line.loops != 0) options.loops = line.loops;
  if (line.fade_ms > 0) options.fade_ms = static_cast<std::uint32_t>(line.fade_ms);
  options.loop_points = line.loop_points;
  if (line.band_limited) {
    options.rendering = Rendering::band_limited;
    if (line.bits != 0) options.bits = line.bits;
    options.gain_centibels = line.gain_centibels;
    options.threads = line.threads;
    options.step_phase = line.step_phase;
    options.normalize = line.normalize;
    options.normalize_centibels = line.normalize_centibels;
  }
  return options;
}

namespace {

// Whether timing the score, which makes no sample, finds it passing the
// WAVE data's limit. A file then learns it before a byte is written, as a
// pipe does from the first of its two readings. Only a score that can be
// read again is timed first; it is rewound for the conversion.
bool passes_wave_limit(const ConvertOptions& options, ScoreFile& score, Console& console) {
  if (!score.rereadable()) return false;
  struct LimitSeen : MessageSink {
    void report(const Message& message) override {
      seen = seen || message.id == MessageId::data_too_large;
    }
    bool seen = false;
  } limit;
  ScoreStatus status;
  std::unique_ptr<OpenScore> timing = OpenScore::open(options, score, limit, status, false);
  if (timing) {
    while (timing->read_each(nullptr, SIZE_MAX) > 0) {
    }
  }
  if (!score.rewind()) fatal_exit(console, MessageId::read_error);
  return limit.seen;
}

// A sink that takes nothing and cannot seek: a conversion into it reads the
// score once to measure it, as for a pipe, and stops there on a failure.
class MeasuredOnly : public ByteSink {
 public:
  bool write(const void*, std::size_t) override { return true; }
  bool rewind() override { return false; }
  bool can_rewind() const override { return false; }
};

// An encoder that failed stops the run with its reason.
void refuse_failed_encoder(const CommandLine& line, Output* sound, Console& console) {
  if (sound && sound->encoder() && !sound->encoder()->failure().empty()) {
    fatal_exit(console, MessageId::sound_file_error, format_text(line.format),
               sound->encoder()->failure());
  }
}

int convert_files(const CommandLine& line, Console& console,
                  ClosedAtStart closed) {
  ScoreFile score;
  open_score(line, score, console, closed);
  // Every output, against the score and against each other, before any is
  // made; then each is opened, before the score is read: the sound and
  // every stem come from one reading of it.
  RunOutputs outputs(line);
  outputs.refuse_clashes(score, closed.output, console);
  outputs.open(console);
  Output* sound = outputs.sound();
  // A WAVE file that cannot seek gets its header first, from a first pass
  // over the score: the score must then be readable again, as it must for
  // a loop, which goes back to its line, and a fade of the score's end.
  const bool seekable = outputs.can_rewind();
  if ((!line.check && !seekable) || line.rereads_score()) {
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
  // Files that can seek are written on threads of their own. Standard
  // output is written on this one, so that a reader that goes away ends the
  // run by SIGPIPE as it would any other program in a pipeline. So is an
  // encoder, which writes its output (standard output too) only as it
  // finishes, on this thread.
  outputs.write_in_background();

  ConvertOptions options = options_of(line);
  if (makes_on_crew(options)) {
    // The rendering's threads, started here so that they take no signal.
    options.crew = std::make_shared<CrewOnCall>(
        options.threads == 0 ? helpers_for_this_process() : crew_helpers(options.threads));
    with_every_signal_blocked([&] { options.crew->get(); });
    // An encoder is slower than the crew: while the crew waits for it, it
    // sleeps rather than spins.
    if (sound) sound->rest_while_waiting(options.crew->get());
  }
  std::unique_ptr<MessageSink> messages;
  if (line.diagnostics == Diagnostics::gnu) {
    messages = std::make_unique<GnuMessages>(
        console, names_of(line), line.quiet, isatty(2) == 1,
        [&score] { return score.fraction_read(); });
  } else {
    // Progress lines move the cursor back up: only a terminal is given
    // them, but the default console writes its progress bytes wherever it writes.
    messages = std::make_unique<ConsoleMessages>(
        console, line.quiet, !line.messages_to_stderr || isatty(2) == 1);
  }
  std::unique_ptr<MessageSink> unencoded;
  if (sound && sound->encoder()) {
    unencoded = std::move(messages);
    messages = std::make_unique<WithoutEncoderWriteError>(*unencoded, *sound->encoder());
  }
  // The default mode says nothing of clipping: its words stay as they were.
  std::unique_ptr<MessageSink> unfiltered;
  if (!line.messages_to_stderr) {
    unfiltered = std::move(messages);
    messages = std::make_unique<WithoutClipping>(*unfiltered);
  }
  // Too long for a WAVE file: said as the reading of a pipe says it, and
  // nothing is written. (The default mode says it where the writing stops.)
  if (!line.check && line.messages_to_stderr && seekable && !line.normalize &&
      passes_wave_limit(options, score, console)) {
    MeasuredOnly measured;
    convert(options, score, measured, *messages);
    return 1;
  }
  NoOutput nothing;  // a check writes nothing
  ByteSink& wave = sound ? sound->sink() : nothing;
  FrameSink* const frames = sound ? sound->frames() : nullptr;
  auto convert_to = [&](std::span<const StemOutput> stems, MessageSink& to, NoteSink* notes) {
    return frames ? convert_each(options, score, *frames, stems, to, notes)
                  : convert_each(options, score, wave, stems, to, notes);
  };
  if (!outputs.held()) {
    ConvertResult result = convert_to({}, *messages, nullptr);
    refuse_failed_encoder(line, sound, console);
    // An unfinished file is thrown away as `outputs` goes.
    return result.completed ? 0 : 1;
  }
  HeldMessages held_messages(*messages);
  ConvertResult result = convert_to(outputs.stems(), held_messages, outputs.notes());
  refuse_failed_encoder(line, sound, console);
  if (!result.completed) return 1;
  outputs.finish_writing();  // everything written
  outputs.commit(options, result, console);
  held_messages.release();
  return 0;
}

// An exception that ended the run, in the words of the gnu form, which are
// the default form's too apart from its leading line feed.
void report_exception(Console& console, MessageId id, std::string_view what = {}) {
  std::string text = "tinkra: ";
  text += message_info(id).text;
  if (!what.empty()) {
    text += ": ";
    text += what;
  }
  console.message(text + "\n");
}

// One conversion of a --watch loop: what ends it ends only this run.
int convert_once(const CommandLine& line, Console& console, ClosedAtStart closed) {
  try {
    return convert_files(line, console, closed);
  } catch (const FatalStop&) {
  } catch (const std::bad_alloc&) {
    report_exception(console, MessageId::out_of_memory);
  } catch (const std::exception& e) {
    report_exception(console, MessageId::internal_error, e.what());
  }
  return 1;
}

}  // namespace

int run_tinkra(std::span<const std::string_view> words, Console& out,
               Console& err, ClosedAtStart closed) {
  CommandLine line;
  Console said;  // what reading the words said, until the stream is known
  bool read = false;
  // Any option, wherever it stands, sends the messages to standard error,
  // names printable and every message a line of its own; so also those of
  // a word before it that stops the reading.
  const bool with_options = asks_for_options(words);
  if (with_options) {
    for (Console* console : {&said, &err}) {
      console->set_name_style(NameStyle::printable);
      console->set_whole_messages(true);
    }
  }
  try {
    parse_command_line(words, line, said);
    read = true;
  } catch (const FatalStop&) {
  }
  Console& messages = with_options ? err : out;
  messages.message(said.captured());
  if (!read) return 1;
  try {
    switch (line.action) {
      case Action::show_help:
        print_all_options(out);
        return 0;
      case Action::show_version:
        out.write(VERSION_TEXT);
        return 0;
      case Action::serve_lsp: {
        RenderFileOutput files;
        return lsp::serve(0, 1, &files);
      }
      case Action::convert:
        if (line.watch) {
          return watch_score(line, messages,
                             [&] { return convert_once(line, messages, closed); });
        }
        return convert_files(line, messages, closed);
    }
  } catch (const FatalStop&) {
    // The files were closed, and the unfinished WAVE file removed, as the
    // stack unwound.
  } catch (const std::bad_alloc&) {
    // The same, after what was said; nothing here asks for memory.
    report_exception(messages, MessageId::out_of_memory);
  } catch (const std::exception& e) {
    report_exception(messages, MessageId::internal_error, e.what());
  } catch (...) {
    report_exception(messages, MessageId::internal_error, "an unknown exception");
  }
  return 1;
}

}  // namespace tinkra
