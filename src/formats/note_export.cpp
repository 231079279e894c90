/*
 * Turns stored note events into JSON lines and provides the in-memory store they are read from.
 * The store numbers events as they arrive and lists them per voice; MergedNotes rewinds the chosen
 * voices and merges their lists by start; note_in_file filters and cuts the result, and
 * note_event_line formats what remains for the sink. Read positions belong to the store and not to
 * the merger, so two mergers reading one MemoryNoteStore at once would move each other's place.
 */
#include "formats/note_export.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "tone/note.h"

namespace tinkra {

// The added 7 is half of 15 rounded down, which makes the integer division round to nearest:
// volume 4 gives (508 + 7) / 15 = 34, where plain division would give 33.
std::uint8_t midi_velocity(std::uint8_t volume) {
  return static_cast<std::uint8_t>((volume * 127u + 7u) / 15u);
}

// tick_step is the number of ticks in a sample, so the divisor is ticks per second: with a step of
// 4 at 22050 Hz, tick 44100 is 0.5 s. Both factors are multiplied as doubles, so no integer
// product can overflow.
double seconds_at(std::uint64_t tick, const TimingBase& timing) {
  return static_cast<double>(tick) /
         (static_cast<double>(timing.tick_step) * timing.sample_rate);
}

bool note_in_file(NoteEvent& e, std::uint64_t end_sample, const TimingBase& timing) {
  // A negative note number marks a rest. A note starting exactly at end_sample is already outside,
  // and a refused event is left unchanged.
  if (e.note < 0 || e.start_sample >= end_sample) return false;
  // Both ends are cut, the tick and the sample, so that the seconds and sample numbers made from
  // them agree.
  e.end_tick = std::min(e.end_tick, end_sample * timing.tick_step);
  e.end_sample = std::min(e.end_sample, end_sample);
  return true;
}

namespace {

class MemoryLog : public RecordLog {
 public:
  void append(const void* data, std::size_t size) override {
    const auto* p = static_cast<const std::uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
  }
  std::size_t read_at(std::uint64_t at, void* data, std::size_t size) override {
    // Guards the unsigned subtraction below, which would wrap for a position past the end. With 10
    // bytes held, a read of 4 at 8 gives 2.
    if (at >= bytes_.size()) return 0;
    const std::size_t n = std::min<std::size_t>(size, bytes_.size() - static_cast<std::size_t>(at));
    std::memcpy(data, bytes_.data() + at, n);
    return n;
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace

std::unique_ptr<RecordLog> MemoryNoteStore::make_log() { return std::make_unique<MemoryLog>(); }

void MemoryNoteStore::note(const NoteEvent& event) {
  // The voice is an unchecked index and must lie in 0..CHANNEL_COUNT-1. One counter serves all
  // voices, which makes the order numbers comparable between them.
  voices_[static_cast<std::size_t>(event.voice)].push_back({event, count_++});
}

bool MemoryNoteStore::next(int voice, NoteEvent& event, std::uint64_t& order) {
  const auto v = static_cast<std::size_t>(voice);
  // At the end the position stays put and the outputs are untouched, so further calls also return
  // false until a rewind or a new event.
  if (read_[v] == voices_[v].size()) return false;
  event = voices_[v][read_[v]].event;
  order = voices_[v][read_[v]++].order;
  return true;
}

MergedNotes::MergedNotes(NoteStore& store, std::uint8_t voices, bool by_voice)
    : store_(store), by_voice_(by_voice) {
  for (int v = 0; v < CHANNEL_COUNT; ++v) {
    // A voice left out keeps has_ false, which is how next() knows to pass over it; its read
    // position in the store is not moved.
    if (!((voices >> v) & 1)) continue;
    const auto k = static_cast<std::size_t>(v);
    store_.rewind(v);
    has_[k] = store_.next(v, head_[k], order_[k]);
  }
}

bool MergedNotes::next(NoteEvent& event) {
  // Each voice's events come in the order of their starts: the earliest
  // head is the next of all.
  int first = -1;
  for (int v = 0; v < CHANNEL_COUNT; ++v) {
    const auto k = static_cast<std::size_t>(v);
    if (!has_[k]) continue;
    if (first < 0) {
      first = v;
      continue;
    }
    const auto f = static_cast<std::size_t>(first);
    // Voices are scanned upwards and the comparisons are strict, so a full tie stays with the
    // lower voice. With starts 10, 5, 5, voice 1 wins; without by_voice_, voice 2 wins if its
    // order number is smaller.
    if (head_[k].start_tick < head_[f].start_tick ||
        (head_[k].start_tick == head_[f].start_tick && !by_voice_ && order_[k] < order_[f])) {
      first = v;
    }
  }
  if (first < 0) return false;
  const auto f = static_cast<std::size_t>(first);
  event = head_[f];
  // Only the voice just taken is refilled, after its head was copied out, as this call overwrites
  // that head.
  has_[f] = store_.next(first, head_[f], order_[f]);
  return true;
}

bool write_note_events(NoteStore& store, std::uint8_t voices, std::uint64_t end_sample,
                       const TimingBase& timing, ByteSink& out) {
  constexpr std::size_t kBlock = 64 * 1024;
  std::string block;
  // The block is below kBlock before each append and a line has at most 319 characters, so the
  // spare 512 bytes avoid a reallocation.
  block.reserve(kBlock + 512);
  MergedNotes notes(store, voices, true);
  for (NoteEvent e; notes.next(e);) {
    if (!note_in_file(e, end_sample, timing)) continue;
    block += note_event_line(e, timing);
    if (block.size() >= kBlock) {
      if (!out.write(block.data(), block.size())) return false;
      block.clear();
    }
  }
  return block.empty() || out.write(block.data(), block.size());
}

NoteFileResult write_event_notes(NoteStore& store, const NoteFileShape& shape, ByteSink& out) {
  NoteFileResult result;
  if (!write_note_events(store, shape.heard, shape.end_sample, shape.timing, out)) {
    result.outcome = NoteFileResult::Outcome::write_failed;
  }
  return result;
}

std::string note_event_line(const NoteEvent& e, const TimingBase& timing) {
  char text[320];
  // Variadic arguments are not converted to the format's types, so the casts must match the
  // conversions. snprintf stops at the size of text, and voices, counted from 0 inside, are
  // printed from 1.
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
