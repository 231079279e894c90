#include "engine/midi_file.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "engine/note_export.h"

namespace tinkra {

namespace {

constexpr std::uint32_t kFixedMicroseconds = 500000;  // 120 a minute
constexpr std::uint32_t kLargestTempo = 0xFFFFFF;     // 24 bits of microseconds
constexpr std::uint8_t kSquareLead = 80;              // General MIDI "Lead 1 (square)"

// A tempo from `tick` (of the timing base) on, in microseconds a quarter.
struct TempoChange {
  std::uint64_t tick;
  std::uint32_t microseconds;
};

// The length of a quarter note at `tempo` in microseconds of output: 60 s /
// tempo of master-clock time, played at tick_step x rate ticks a second.
double quarter_microseconds(std::uint8_t tempo, const TimingBase& timing) {
  return 60e6 * timing.master_clock /
         (static_cast<double>(tempo) * timing.tick_step * timing.sample_rate);
}

std::string seconds_text(std::uint64_t tick, const TimingBase& timing) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", seconds_at(tick, timing));
  return text;
}

// The voices' common tempo map, or empty with `reason` set when two voices
// play at different tempos at the same time or a tempo is too slow.
std::vector<TempoChange> tempo_map(std::span<const NoteEvent> events, std::uint8_t voices,
                                   const TimingBase& timing, std::string& reason) {
  std::vector<const NoteEvent*> sorted;
  for (const NoteEvent& e : events) {
    if ((voices >> e.voice) & 1 && e.end_tick > e.start_tick) sorted.push_back(&e);
  }
  std::stable_sort(sorted.begin(), sorted.end(), [](const NoteEvent* a, const NoteEvent* b) {
    return a->start_tick < b->start_tick;
  });
  // Each voice plays one event at a time, so an event overlaps another
  // voice's only if it overlaps that voice's last event to start.
  std::array<const NoteEvent*, CHANNEL_COUNT> last{};
  std::vector<TempoChange> map;
  std::uint8_t tempo = 0;
  for (const NoteEvent* e : sorted) {
    for (const NoteEvent* other : last) {
      if (other != nullptr && other->end_tick > e->start_tick && other->tempo != e->tempo) {
        reason = "voices " + std::to_string(other->voice + 1) + " and " +
                 std::to_string(e->voice + 1) + " play at tempos " +
                 std::to_string(other->tempo) + " and " + std::to_string(e->tempo) +
                 " at once, at " + seconds_text(e->start_tick, timing);
        return {};
      }
    }
    last[static_cast<std::size_t>(e->voice)] = e;
    if (e->tempo == tempo) continue;
    const double us = std::round(quarter_microseconds(e->tempo, timing));
    if (us > kLargestTempo) {
      reason = "tempo " + std::to_string(e->tempo) + " is slower than a MIDI tempo can be";
      return {};
    }
    tempo = e->tempo;
    map.push_back({map.empty() ? 0 : e->start_tick, static_cast<std::uint32_t>(us)});
  }
  return map;  // empty, with no reason, when no voice sounds
}

// Places times on the file's MIDI ticks as a reader of the file counts
// them: each time is rounded to the nearest tick from where the reader
// stands at the last tempo change, so no rounding adds up.
class Clock {
 public:
  Clock(std::vector<TempoChange> map, std::uint16_t division, const TimingBase& timing)
      : map_(std::move(map)), division_(division), timing_(timing) {
    // Where each change lands, and the reader's time there.
    double at = 0;
    std::uint64_t m = 0;
    for (std::size_t k = 0; k < map_.size(); ++k) {
      if (k > 0) {
        m = place(map_[k].tick, k - 1, m, at);
        at += static_cast<double>(m - ticks_[k - 1]) * map_[k - 1].microseconds / division_;
      }
      ticks_.push_back(m);
      reader_us_.push_back(at);
    }
  }
  std::uint64_t midi_tick(std::uint64_t tick) const {
    // The last change at or before `tick` (the first is at tick 0).
    const auto after = std::upper_bound(map_.begin() + 1, map_.end(), tick,
                                        [](std::uint64_t t, const TempoChange& c) { return t < c.tick; });
    const auto k = static_cast<std::size_t>(after - map_.begin()) - 1;
    return place(tick, k, ticks_[k], reader_us_[k]);
  }
  const std::vector<TempoChange>& map() const { return map_; }
  std::uint64_t change_tick(std::size_t k) const { return ticks_[k]; }

 private:
  std::uint64_t place(std::uint64_t tick, std::size_t k, std::uint64_t from,
                      double from_us) const {
    const double us = seconds_at(tick, timing_) * 1e6;
    const double steps = std::round((us - from_us) * division_ / map_[k].microseconds);
    return from + static_cast<std::uint64_t>(std::max(0.0, steps));
  }
  std::vector<TempoChange> map_;
  std::uint16_t division_;
  const TimingBase& timing_;
  std::vector<std::uint64_t> ticks_;
  std::vector<double> reader_us_;
};

void put_number(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A variable-length quantity: seven bits a byte, the high bit on all but the last.
void put_delta(std::vector<std::uint8_t>& out, std::uint64_t value) {
  value = std::min<std::uint64_t>(value, 0x0FFFFFFF);
  std::uint8_t groups[4];
  int n = 0;
  do {
    groups[n++] = static_cast<std::uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (n-- > 1) out.push_back(static_cast<std::uint8_t>(groups[n] | 0x80));
  out.push_back(groups[0]);
}

// A track's events, kept in the order they are given at equal times.
class Track {
 public:
  void event(std::uint64_t at, std::vector<std::uint8_t> bytes) {
    events_.push_back({at, std::move(bytes)});
  }
  void text(std::uint64_t at, std::uint8_t type, const std::string& text) {
    std::vector<std::uint8_t> bytes{0xFF, type, static_cast<std::uint8_t>(text.size())};
    bytes.insert(bytes.end(), text.begin(), text.end());
    event(at, std::move(bytes));
  }
  void close(std::uint64_t at, std::vector<std::uint8_t>& file) {
    std::stable_sort(events_.begin(), events_.end(),
                     [](const Event& a, const Event& b) { return a.at < b.at; });
    std::vector<std::uint8_t> data;
    std::uint64_t now = 0;
    for (const Event& e : events_) {
      put_delta(data, e.at - now);
      now = e.at;
      data.insert(data.end(), e.bytes.begin(), e.bytes.end());
    }
    put_delta(data, std::max(at, now) - now);
    data.insert(data.end(), {0xFF, 0x2F, 0x00});
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    put_number(file, static_cast<std::uint32_t>(data.size()), 4);
    file.insert(file.end(), data.begin(), data.end());
  }

 private:
  struct Event {
    std::uint64_t at;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Event> events_;
};

}  // namespace

MidiFile make_midi_file(std::span<const NoteEvent> events, std::uint8_t voices,
                        const MidiShape& shape, const TimingBase& timing) {
  const std::uint64_t end_sample = shape.end_sample;
  MidiFile midi;
  std::vector<TempoChange> map = tempo_map(events, voices, timing, midi.fixed_tempo_reason);
  std::uint16_t division = 960;
  if (map.empty()) {
    map = {{0, kFixedMicroseconds}};
  } else {
    // Ticks of at most 1 ms at the slowest tempo: a multiple of 960.
    std::uint32_t slowest = 0;
    for (const TempoChange& change : map) slowest = std::max(slowest, change.microseconds);
    division = static_cast<std::uint16_t>(960 * ((slowest + 959999) / 960000));
  }
  const Clock clock(std::move(map), division, timing);
  const std::uint64_t end = clock.midi_tick(end_sample * timing.tick_step);

  std::vector<NoteEvent> notes = notes_in_file(events, voices, end_sample, timing);
  int tracks = 1;
  for (int v = 0; v < CHANNEL_COUNT; ++v) tracks += (voices >> v) & 1;
  std::vector<std::uint8_t>& out = midi.bytes;
  out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
  put_number(out, static_cast<std::uint32_t>(tracks), 2);
  put_number(out, division, 2);

  Track conductor;
  conductor.event(0, {0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08});  // 4/4
  for (std::size_t k = 0; k < clock.map().size(); ++k) {
    const std::uint32_t us = clock.map()[k].microseconds;
    conductor.event(clock.change_tick(k), {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(us >> 16),
                                           static_cast<std::uint8_t>(us >> 8),
                                           static_cast<std::uint8_t>(us)});
  }
  if (shape.loop_points) {
    conductor.text(clock.midi_tick(shape.loop_start * timing.tick_step), 0x06, "loopStart");
    conductor.text(clock.midi_tick(shape.loop_end * timing.tick_step), 0x06, "loopEnd");
  }
  conductor.close(end, out);

  for (int v = 0; v < CHANNEL_COUNT; ++v) {
    if (!((voices >> v) & 1)) continue;
    const auto channel = static_cast<std::uint8_t>(v);  // 0..5: channels 1 to 6
    Track track;
    track.text(0, 0x03, "Voice " + std::to_string(v + 1));
    track.event(0, {static_cast<std::uint8_t>(0xC0 | channel), kSquareLead});
    for (const NoteEvent& n : notes) {
      if (n.voice != v || n.volume == 0) continue;
      const auto key = static_cast<std::uint8_t>(midi_key(n.note));
      // Notes one after another stay apart: each has its note-off before
      // the next note-on, even at the same tick.
      track.event(clock.midi_tick(n.start_tick),
                  {static_cast<std::uint8_t>(0x90 | channel), key, midi_velocity(n.volume)});
      track.event(clock.midi_tick(n.end_tick),
                  {static_cast<std::uint8_t>(0x80 | channel), key, 0x40});
    }
    if (shape.fade_samples > 0) {
      track.event(0, {static_cast<std::uint8_t>(0xB0 | channel), 7, 127});
    }
    // The fade: the volume steps down to each value v where the gain
    // reaches v / 127.
    for (int level = 126; level >= 0 && shape.fade_samples > 0; --level) {
      const std::uint64_t at = end_sample - std::min<std::uint64_t>(
                                                end_sample, shape.fade_samples * static_cast<std::uint64_t>(level) / 127);
      track.event(clock.midi_tick(at * timing.tick_step),
                  {static_cast<std::uint8_t>(0xB0 | channel), 7, static_cast<std::uint8_t>(level)});
    }
    track.close(end, out);
  }
  return midi;
}

}  // namespace tinkra
