#pragma once
// Every output format, in one table: its name, the file name's ending that
// asks for it, what it takes (the sound's frames or the note events), who
// writes it, and what its files are called and served as. The command
// line's --format and its help, a name's ending, the run's outputs, the C
// library's formats (tinkra_format_at), the language server's renderings
// and the page's downloads read it, and make every file through its row.
// A new format is a file beside this one (its writer, declared in a header
// included below), its tests and a row here; a format of notes is asked
// for by an option of its name, which the option table makes from the row.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "formats/format_sinks.h"
#include "formats/midi_file.h"
#include "formats/note_export.h"

namespace tinkra {

enum class FormatId : std::uint8_t { wav, midi, events, flac, ogg, opus };

enum class Takes : std::uint8_t {
  frames,       // formats/frame_sink.h (the WAVE file: formats/wave.h)
  note_events,  // formats/note_event.h
};

// The option that asks for a file of notes beside the sound, named as its
// format (--midi=FILE): the help's lines (separated by \n), what a refused
// value's message says is accepted, and whether - (standard output) is a
// target it takes.
struct NoteOption {
  std::string_view help{};
  std::string_view accepted{};
  bool standard_output = false;
};

// The sample rates a format takes, when it takes only some: the last is the
// one it is made at when no rate is asked for. A rate asked for outside
// them is refused with `refused`; without one, `chosen` says the rate used.
struct RateRule {
  std::span<const std::uint32_t> rates{};
  MessageId refused = MessageId::write_error;
  MessageId chosen = MessageId::write_error;
};

struct OutputFormat {
  FormatId id = FormatId::wav;
  std::string_view name{};    // --format's word, or the option that asks for it
  std::string_view text{};    // as messages name it
  std::string_view file_text{};  // its file, as messages name it
  std::string_view ending{};  // of a file name that asks for it; empty: none does
  std::string_view file_ending{};  // of the name of a file made up for it
  std::string_view media_type{};   // what its bytes are served as
  Takes takes = Takes::frames;
  // Written by libsndfile, which the program loads at its edge and the C
  // library does not have: make_frames is null.
  bool needs_sndfile = false;
  // Who makes the file: for frames, make_frames (null for the WAVE file,
  // which the reading writes itself, and for the libsndfile formats); for
  // note events, write_notes.
  MakeFrameSink make_frames = nullptr;
  WriteNoteFile write_notes = nullptr;
  NoteOption option{};  // for note events
  RateRule rates{};     // empty: any rate the reading makes
};

// A format whose file in src/formats/ holds nothing else to name declares
// its writer here, beside its row; the others' headers are included above.

inline constexpr std::array<std::uint32_t, 5> kOpusRates = {8000, 12000, 16000, 24000, 48000};

// The row's place is its FormatId, and, for the formats the C library
// writes (those that need no libsndfile), its TINKRA_FORMAT_ value: new
// rows go at the end.
inline constexpr auto kOutputFormats = std::to_array<OutputFormat>({
    {.id = FormatId::wav, .name = "wav", .text = "WAVE", .file_text = "WAVE file",
     .file_ending = ".wav", .media_type = "audio/wav", .takes = Takes::frames},
    {.id = FormatId::midi, .name = "midi", .text = "Standard MIDI File", .file_text = "MIDI file",
     .file_ending = ".mid", .media_type = "audio/midi", .takes = Takes::note_events,
     .write_notes = write_midi_notes,
     .option = {.help = "also a Standard MIDI File of the notes", .accepted = "a file name"}},
    {.id = FormatId::events, .name = "events", .text = "note events", .file_text = "events file",
     .file_ending = ".json", .media_type = "application/json", .takes = Takes::note_events,
     .write_notes = write_event_notes,
     .option = {.help = "also one JSON line per note (- for standard\n"
                        "output when the sound goes to a file)",
                .accepted = "a file name, or - for standard output",
                .standard_output = true}},
    {.id = FormatId::flac, .name = "flac", .text = "FLAC", .file_text = "FLAC file",
     .ending = ".flac", .file_ending = ".flac", .media_type = "audio/flac",
     .takes = Takes::frames, .needs_sndfile = true},
    {.id = FormatId::ogg, .name = "ogg", .text = "Ogg Vorbis", .file_text = "Ogg Vorbis file",
     .ending = ".ogg", .file_ending = ".ogg", .media_type = "audio/ogg", .takes = Takes::frames,
     .needs_sndfile = true},
    {.id = FormatId::opus, .name = "opus", .text = "Ogg Opus", .file_text = "Ogg Opus file",
     .ending = ".opus", .file_ending = ".opus", .media_type = "audio/ogg",
     .takes = Takes::frames, .needs_sndfile = true,
     .rates = {.rates = kOpusRates, .refused = MessageId::opus_rate,
               .chosen = MessageId::opus_default_rate}},
});

constexpr bool rows_in_order() {
  for (std::size_t i = 0; i < kOutputFormats.size(); ++i) {
    if (static_cast<std::size_t>(kOutputFormats[i].id) != i) return false;
  }
  return true;
}
static_assert(rows_in_order(), "a row's place is its FormatId");

constexpr const OutputFormat& output_format(FormatId id) {
  return kOutputFormats[static_cast<std::size_t>(id)];
}

// Whether `format` takes frames at `rate`.
constexpr bool takes_rate(const OutputFormat& format, std::uint32_t rate) {
  if (format.rates.rates.empty()) return true;
  for (std::uint32_t r : format.rates.rates) {
    if (r == rate) return true;
  }
  return false;
}

// The formats that take `takes`, in the table's order: how many, and the
// k-th of them.
constexpr std::size_t count_taking(Takes takes) {
  std::size_t n = 0;
  for (const OutputFormat& f : kOutputFormats) n += f.takes == takes;
  return n;
}
constexpr const OutputFormat& format_taking(Takes takes, std::size_t k) {
  for (const OutputFormat& f : kOutputFormats) {
    if (f.takes == takes && k-- == 0) return f;
  }
  return kOutputFormats[0];
}

// The formats of note events: each is asked for by an option of its name.
constexpr std::size_t note_format_count() { return count_taking(Takes::note_events); }
constexpr const OutputFormat& note_format(std::size_t k) {
  return format_taking(Takes::note_events, k);
}

// The sound formats (those that take frames): the words of --format.
constexpr std::size_t sound_format_count() { return count_taking(Takes::frames); }
constexpr const OutputFormat& sound_format(std::size_t k) {
  return format_taking(Takes::frames, k);
}

// Whether the reading writes the format's file itself: the WAVE file,
// whose header it writes first or last as its target allows.
constexpr bool written_by_reading(const OutputFormat& f) {
  return f.takes == Takes::frames && f.make_frames == nullptr && !f.needs_sndfile;
}

// The format whose TINKRA_FORMAT_ value is `c_format`: the row at that
// place, when the C library writes it; null when none.
constexpr const OutputFormat* format_of_c_value(int c_format) {
  if (c_format < 0 || static_cast<std::size_t>(c_format) >= kOutputFormats.size()) return nullptr;
  const OutputFormat& f = kOutputFormats[static_cast<std::size_t>(c_format)];
  return f.needs_sndfile ? nullptr : &f;
}

// The format called `name` in the table; null when none is.
constexpr const OutputFormat* format_named(std::string_view name) {
  for (const OutputFormat& f : kOutputFormats) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

// The sinks of the formats that libsndfile writes, made by the program's
// edge, which loads the library, for all of them alike.
using SoundLibrary = std::function<std::unique_ptr<FrameSink>(
    const OutputFormat& format, ByteSink& target, const FrameShape& shape, std::string& failure)>;

// The sink of `format`'s frames over `target`: the row's own, or for a
// libsndfile format `library`'s. Null, with `failure` saying why, when it
// cannot take `shape` or nothing here writes it (the WAVE file, which the
// reading writes itself; a libsndfile format without the library).
inline std::unique_ptr<FrameSink> make_frame_sink(const OutputFormat& format, ByteSink& target,
                                                  const FrameShape& shape, std::string& failure,
                                                  const SoundLibrary& library = {}) {
  if (format.make_frames != nullptr) return format.make_frames(target, shape, failure);
  if (format.needs_sndfile && library) return library(format, target, shape, failure);
  failure = std::string(format.text) + " is not written as frames here";
  return nullptr;
}

// Text made at compile time from the table, for the option table's words
// and help.
struct TableText {
  std::array<char, 160> chars{};
  std::size_t size = 0;
  constexpr void add(std::string_view s) {
    for (char c : s) chars[size++] = c;
  }
  constexpr std::string_view view() const { return {chars.data(), size}; }
};

// The sound formats' names, each after `before` and between `between`
// (`last` before the last one): "wav|flac|ogg|opus", "wav, flac, ogg or opus".
// With `endings`, the endings of those that have one.
constexpr TableText sound_format_list(std::string_view before, std::string_view between,
                                      std::string_view last, bool endings = false) {
  TableText text;
  text.add(before);
  std::size_t listed = 0;
  std::size_t count = 0;
  for (std::size_t k = 0; k < sound_format_count(); ++k) {
    count += !endings || !sound_format(k).ending.empty();
  }
  for (std::size_t k = 0; k < sound_format_count(); ++k) {
    const OutputFormat& f = sound_format(k);
    if (endings && f.ending.empty()) continue;
    if (listed > 0) text.add(listed + 1 == count ? last : between);
    text.add(endings ? f.ending : f.name);
    ++listed;
  }
  return text;
}

}  // namespace tinkra
