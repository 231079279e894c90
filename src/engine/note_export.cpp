/*
 * Works out the numbers a note is exported with and picks the notes a file holds. Key, name and
 * frequency start from an index into TONE_PERIODS, so they take notes and not rests. Times and the
 * played frequency also need the timing base, whose tick_step x sample_rate is the ticks in a
 * second. The JSON line is put together from these same functions, which keeps it in step with the
 * MIDI file.
 */
#include "engine/note_export.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tone/note.h"

namespace tinkra {

int midi_key(int table_note) {
  // The master clock is used here, not the timing base, so a note keeps its key at every sample
  // rate. A rest's -1 would index outside the table.
  const double hz = MASTER_CLOCK_HZ / (32.0 * TONE_PERIODS[static_cast<std::size_t>(table_note)]);
  return static_cast<int>(std::lround(69.0 + 12.0 * std::log2(hz / 440.0)));
}

std::uint8_t midi_velocity(std::uint8_t volume) {
  // Adding 7, half of 15 rounded down, makes the integer division round to nearest: 8 gives 1023 /
  // 15 = 68. Volume 0 gives 0.
  return static_cast<std::uint8_t>((volume * 127u + 7u) / 15u);
}

std::string note_name(int table_note) {
  static constexpr const char* kNames[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                             "F#", "G",  "G#", "A",  "A#", "B"};
  // Entry 49 has remainder 1 and quotient 4, which makes "C#5".
  return std::string(kNames[table_note % 12]) + std::to_string(table_note / 12 + 1);
}

double played_frequency(int table_note, const TimingBase& timing) {
  return static_cast<double>(timing.tick_step) * timing.sample_rate /
         (32.0 * TONE_PERIODS[static_cast<std::size_t>(table_note)]);
}

double seconds_at(std::uint64_t tick, const TimingBase& timing) {
  return static_cast<double>(tick) /
         (static_cast<double>(timing.tick_step) * timing.sample_rate);
}

std::vector<NoteEvent> notes_in_file(std::span<const NoteEvent> events,
                                     std::uint8_t voices,
                                     std::uint64_t end_sample,
                                     const TimingBase& timing) {
  const std::uint64_t end_tick = end_sample * timing.tick_step;
  std::vector<NoteEvent> notes;
  for (const NoteEvent& e : events) {
    // The start is compared in samples, so a note whose first sample is end_sample itself is
    // dropped rather than kept with no length.
    if (e.note < 0 || !((voices >> e.voice) & 1) || e.start_sample >= end_sample) continue;
    NoteEvent cut = e;
    cut.end_tick = std::min(cut.end_tick, end_tick);
    cut.end_sample = std::min(cut.end_sample, end_sample);
    notes.push_back(cut);
  }
  std::stable_sort(notes.begin(), notes.end(), [](const NoteEvent& a, const NoteEvent& b) {
    // Voices that start on the same tick come in voice order, whatever order their ends put them
    // in.
    return a.start_tick != b.start_tick ? a.start_tick < b.start_tick : a.voice < b.voice;
  });
  return notes;
}

std::string note_event_line(const NoteEvent& e, const TimingBase& timing) {
  char text[320];
  std::snprintf(text, sizeof text,
                "{\"voice\":%d,\"line\":%ld,\"column\":%ld,\"note\":\"%s\",\"number\":%d,"
                "\"midi\":%d,\"frequency\":%.4f,\"volume\":%u,\"start\":%.6f,"
                "\"end\":%.6f,\"start_sample\":%llu,\"end_sample\":%llu,\"pass\":%lu}\n",
                e.voice + 1, static_cast<long>(e.line), static_cast<long>(e.column),
                note_name(e.note).c_str(), e.note, midi_key(e.note),
                played_frequency(e.note, timing), static_cast<unsigned>(e.volume),
                seconds_at(e.start_tick, timing), seconds_at(e.end_tick, timing),
                static_cast<unsigned long long>(e.start_sample),
                static_cast<unsigned long long>(e.end_sample),
                static_cast<unsigned long>(e.pass));
  return text;
}

}  // namespace tinkra
