#include "cli/side_files.h"

#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/descriptor.h"
#include "cli/fatal.h"
#include "cli/run_messages.h"
#include "engine/fade.h"
#include "engine/midi_file.h"
#include "report/classic_format.h"

namespace tinkra {

namespace {

std::unique_ptr<OutputFile> open_file(const CommandLine& line, Console& console,
                                      const std::string& name) {
  auto file = std::make_unique<OutputFile>();
  if (!file->open(name)) {
    open_failure(line, console, name, file->failure().error_number, file->failure().what);
  }
  return file;
}

void write_or_fail(const CommandLine& line, Console& console, OutputFile& file,
                   const void* data, std::size_t size) {
  if (!file.write(data, size)) write_failure(line, console, file);
}

}  // namespace

bool SideFiles::wanted(const CommandLine& line) const {
  return !line.midi_name.empty() || !line.events_name.empty();
}

void open_side_files(const CommandLine& line, Console& console, SideFiles& side) {
  if (!line.midi_name.empty()) side.midi = open_file(line, console, line.midi_name);
  if (!line.events_name.empty() && line.events_name != STANDARD_STREAM) {
    side.events = open_file(line, console, line.events_name);
  }
}

void fill_side_files(const CommandLine& line, const ConvertOptions& options,
                     const ConvertResult& result, Console& console,
                     SideFiles& side, std::vector<OutputFile*>& files) {
  const TimingBase timing = make_timing_base(options.sample_rate, options.tempo_adjust);
  if (side.midi) {
    MidiShape shape;
    shape.end_sample = result.sample_count;
    if (options.fade_ms > 0) shape.fade_samples = fade_frames(options.fade_ms, options.sample_rate);
    shape.loop_points = options.loop_points;
    shape.loop_start = result.loop_start;
    shape.loop_end = result.loop_end;
    MidiFile midi = make_midi_file(side.notes.events, result.sounding_voices, shape, timing);
    if (!midi.fixed_tempo_reason.empty()) {
      Message warning(MessageId::midi_fixed_tempo);
      warning.subject = line.midi_name;
      warning.detail = midi.fixed_tempo_reason;
      std::string text;
      append_classic_text(text, warning, console.name_style());
      console.message(text);
    }
    write_or_fail(line, console, *side.midi, midi.bytes.data(), midi.bytes.size());
    files.push_back(side.midi.get());
  }
  if (line.events_name.empty()) return;
  const auto heard = static_cast<std::uint8_t>(0x3F & ~options.muted_voices);
  std::string lines;
  for (const NoteEvent& e : notes_in_file(side.notes.events, heard, result.sample_count, timing)) {
    lines += note_event_line(e, timing);
  }
  if (side.events) {
    write_or_fail(line, console, *side.events, lines.data(), lines.size());
    files.push_back(side.events.get());
  } else {
    side.standard_events = std::move(lines);
  }
}

void write_standard_events(Console& console, const SideFiles& side) {
  if (side.standard_events.empty()) return;
  if (write_all(1, side.standard_events.data(), side.standard_events.size()) != 0) {
    fatal_exit(console, MessageId::write_error);
  }
}

}  // namespace tinkra
