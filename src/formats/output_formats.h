#pragma once
// Every output format, in one table: its name, the file name's ending that
// asks for it, what it takes (the sound's frames or the note events), and
// whether it needs libsndfile. The command line's --format and its help,
// a name's ending, the C library's TINKRA_FORMAT_ values and the run's
// outputs read it; a new format is a file beside this one, its tests and a
// row here.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tinkra {

enum class FormatId : std::uint8_t { wav, flac, ogg, opus, midi, events };

enum class Takes : std::uint8_t {
  frames,       // formats/frame_sink.h (the WAVE file: formats/wave.h)
  note_events,  // formats/note_event.h
};

struct OutputFormat {
  FormatId id;
  std::string_view name;    // --format's word, or the option that asks for it
  std::string_view text;    // as messages name it
  std::string_view ending;  // of a file name that asks for it; empty: none does
  Takes takes;
  bool needs_sndfile;
  int c_format;  // its TINKRA_FORMAT_ value; -1: the C library has none
};

inline constexpr std::array<OutputFormat, 6> kOutputFormats{{
    {FormatId::wav, "wav", "WAVE", "", Takes::frames, false, 0},
    {FormatId::flac, "flac", "FLAC", ".flac", Takes::frames, true, -1},
    {FormatId::ogg, "ogg", "Ogg Vorbis", ".ogg", Takes::frames, true, -1},
    {FormatId::opus, "opus", "Ogg Opus", ".opus", Takes::frames, true, -1},
    {FormatId::midi, "midi", "Standard MIDI File", "", Takes::note_events, false, 1},
    {FormatId::events, "events", "note events", "", Takes::note_events, false, 2},
}};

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

// The sound formats (those that take frames), in the table's order: the
// words of --format.
constexpr std::size_t sound_format_count() {
  std::size_t n = 0;
  for (const OutputFormat& f : kOutputFormats) n += f.takes == Takes::frames;
  return n;
}
constexpr const OutputFormat& sound_format(std::size_t k) {
  for (const OutputFormat& f : kOutputFormats) {
    if (f.takes == Takes::frames && k-- == 0) return f;
  }
  return kOutputFormats[0];
}

// The format whose TINKRA_FORMAT_ value is `c_format`; null when none.
constexpr const OutputFormat* format_of_c_value(int c_format) {
  for (const OutputFormat& f : kOutputFormats) {
    if (c_format >= 0 && f.c_format == c_format) return &f;
  }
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
