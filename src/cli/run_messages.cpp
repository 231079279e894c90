/*
 * Reports a run's file failures in one of two forms, picked by `line.diagnostics`. The classic
 * form goes straight to `fatal_exit` or is built by `append_classic_text`; the other fills a
 * `Message` with subject, detail and system error and prints it through `write_gnu`. Functions
 * that end the run print first and then call `fatal_exit`, while the two reports return so that
 * the caller can go on.
 */
#include "cli/run_messages.h"

#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/fatal.h"
#include "cli/output_file.h"
#include "report/classic_format.h"

namespace tinkra {

namespace {

void write_gnu(const CommandLine& line, Console& console, const Message& message) {
  std::string text;
  append_gnu(text, message, names_of(line));
  console.message(text);
}

}  // namespace

GnuNames names_of(const CommandLine& line) {
  using std::string_view;
  // Both arms of each choice are views, so no temporary string is made; the view of a name points
  // into `line`.
  return {line.reads_standard_input() ? string_view("<stdin>") : string_view(line.input_name),
          line.writes_standard_output() ? string_view("<stdout>")
                                        : string_view(line.output_name)};
}

void open_failure(const CommandLine& line, Console& console,
                  const std::string& name, int error, std::string_view what) {
  if (line.diagnostics == Diagnostics::classic) {
    // Must not return: the code below would print the failure a second time in the other form.
    fatal_exit(console, MessageId::open_error, name);
  }
  Message m(MessageId::open_error);
  m.subject = name;
  // The line starts with the name: "cannot open NAME" says it twice.
  if (what == "cannot open " + name) what = {};
  // Empty when the caller gave no detail or the test above dropped it; the name and the system
  // error then carry the message.
  m.detail = what;
  m.system_error = error;
  write_gnu(line, console, m);
  fatal_exit(console);
}

void write_failure(const CommandLine& line, Console& console,
                   const OutputFile& file) {
  if (line.diagnostics == Diagnostics::classic) {
    fatal_exit(console, MessageId::write_error);
  }
  Message m(MessageId::write_error);
  m.subject = file.name();
  m.detail = file.failure().what;
  m.system_error = file.failure().error_number;
  write_gnu(line, console, m);
  fatal_exit(console);
}

void report_kept_old(const CommandLine& line, Console& console,
                     const OutputFile& file, const std::string& where, int error) {
  Message m(MessageId::old_file_kept);
  m.subject = file.name();
  // The classic form gives only the place of the old file; `error` is not passed on.
  if (line.diagnostics == Diagnostics::classic) {
    m.detail = where;
    std::string text;
    append_classic_text(text, m, console.name_style());
    console.message(text);
    return;
  }
  // With an error: the new file is in place, and the old one could not be
  // removed.
  const std::string detail =
      (error != 0 ? "the old file cannot be removed; it is kept as " : "the old file is kept as ") +
      where;
  m.detail = detail;
  m.system_error = error;
  write_gnu(line, console, m);
}

void report_old_stem(const CommandLine& line, Console& console, const std::string& name,
                     int voice) {
  // Voices count from 0 in the code and from 1 in messages, so voice 2 is reported as "voice 3".
  const std::string detail = "left from an earlier run: voice " + std::to_string(voice + 1) +
                             " does not sound in this one";
  Message m(MessageId::old_stem_left);
  m.subject = name;
  m.detail = detail;
  if (line.diagnostics == Diagnostics::classic) {
    std::string text;
    append_classic_text(text, m, console.name_style());
    console.write(text);
  } else {
    write_gnu(line, console, m);
  }
}

Role score_role(const CommandLine& line) {
  if (line.reads_standard_input()) return {"standard input", ""};
  return {"the score", line.input_name};
}

void refuse_same_file(const CommandLine& line, Console& console,
                      const Role& file, const Role& other) {
  if (line.diagnostics == Diagnostics::classic) {
    fatal_exit(console, MessageId::same_file_as, file.text(), other.text());
  }
  // Starts with `what` alone because the subject already carries the name, as in "the stem is the
  // same file as the score song.mml".
  const std::string detail = file.what + " is the same file as " + other.text();
  Message m(MessageId::same_file_as);
  // A file without a name is standard output.
  m.subject = file.name.empty() ? std::string_view("<stdout>") : std::string_view(file.name);
  m.detail = detail;
  write_gnu(line, console, m);
  fatal_exit(console);
}

}  // namespace tinkra
