#include "engine/midi_file.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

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
std::vector<TempoChange> tempo_map(NoteStore& notes, std::uint8_t voices,
                                   const TimingBase& timing, std::string& reason) {
  // Events by start, and at the same start in the order they came.
  MergedNotes sorted(notes, voices, false);
  // Each voice plays one event at a time, so an event overlaps another
  // voice's only if it overlaps that voice's last event to start.
  std::array<NoteEvent, CHANNEL_COUNT> last{};
  std::array<bool, CHANNEL_COUNT> seen{};
  std::vector<TempoChange> map;
  std::uint8_t tempo = 0;
  for (NoteEvent e; sorted.next(e);) {
    if (e.end_tick <= e.start_tick) continue;
    for (std::size_t k = 0; k < CHANNEL_COUNT; ++k) {
      const NoteEvent& other = last[k];
      if (seen[k] && other.end_tick > e.start_tick && other.tempo != e.tempo) {
        reason = "voices " + std::to_string(other.voice + 1) + " and " +
                 std::to_string(e.voice + 1) + " play at tempos " +
                 std::to_string(other.tempo) + " and " + std::to_string(e.tempo) +
                 " at once, at " + seconds_text(e.start_tick, timing);
        return {};
      }
    }
    last[static_cast<std::size_t>(e.voice)] = e;
    seen[static_cast<std::size_t>(e.voice)] = true;
    if (e.tempo == tempo) continue;
    const double us = std::round(quarter_microseconds(e.tempo, timing));
    if (us > kLargestTempo) {
      reason = "tempo " + std::to_string(e.tempo) + " is slower than a MIDI tempo can be";
      return {};
    }
    tempo = e.tempo;
    map.push_back({map.empty() ? 0 : e.start_tick, static_cast<std::uint32_t>(us)});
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

// Bytes of the file on their way to the sink in blocks, counted; with no
// sink, only counted.
class Bytes {
 public:
  explicit Bytes(ByteSink* out) : out_(out) {}
  void put(std::uint8_t byte) {
    ++count_;
    if (out_ == nullptr) return;
    block_[used_++] = byte;
    if (used_ == sizeof block_) flush();
  }
  void put(std::initializer_list<std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) put(b);
  }
  void put(const std::vector<std::uint8_t>& bytes) {
    for (std::uint8_t b : bytes) put(b);
  }
  void number(std::uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) put(static_cast<std::uint8_t>(value >> (8 * i)));
  }
  // A variable-length quantity: seven bits a byte, the high bit on all but
  // the last.
  void delta(std::uint64_t value) {
    value = std::min<std::uint64_t>(value, 0x0FFFFFFF);
    std::uint8_t groups[4];
    int n = 0;
    do {
      groups[n++] = static_cast<std::uint8_t>(value & 0x7F);
      value >>= 7;
    } while (value != 0);
    while (n-- > 1) put(static_cast<std::uint8_t>(groups[n] | 0x80));
    put(groups[0]);
  }
  bool flush() {
    if (used_ > 0 && !failed_ && !out_->write(block_, used_)) failed_ = true;
    used_ = 0;
    return !failed_;
  }
  std::uint64_t count() const { return count_; }

 private:
  ByteSink* out_;
  std::uint8_t block_[64 * 1024];
  std::size_t used_ = 0;
  std::uint64_t count_ = 0;
  bool failed_ = false;
};

// The most a track's length can count.
constexpr std::uint64_t kLongestTrack = 0xFFFFFFFF;

// A track's events, in time order, as delta times and bytes, closed by the
// end of the track at `end` or at its last event.
class TrackData {
 public:
  explicit TrackData(Bytes& out) : out_(out) {}
  void event(std::uint64_t at, std::initializer_list<std::uint8_t> bytes) {
    out_.delta(at - now_);
    now_ = at;
    out_.put(bytes);
  }
  void text(std::uint64_t at, std::uint8_t type, const std::string& text) {
    out_.delta(at - now_);
    now_ = at;
    out_.put({0xFF, type, static_cast<std::uint8_t>(text.size())});
    for (char c : text) out_.put(static_cast<std::uint8_t>(c));
  }
  void close(std::uint64_t end) {
    out_.delta(std::max(end, now_) - now_);
    out_.put({0xFF, 0x2F, 0x00});
  }

 private:
  Bytes& out_;
  std::uint64_t now_ = 0;
};

// The conductor track: its events gathered first, as they are few.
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
  // The track's data: its events sorted by time, kept in the order they
  // were given at equal times.
  void data(std::uint64_t end, Bytes& out) {
    std::stable_sort(events_.begin(), events_.end(),
                     [](const Event& a, const Event& b) { return a.at < b.at; });
    std::uint64_t now = 0;
    for (const Event& e : events_) {
      out.delta(e.at - now);
      now = e.at;
      out.put(e.bytes);
    }
    out.delta(std::max(end, now) - now);
    out.put({0xFF, 0x2F, 0x00});
  }

 private:
  struct Event {
    std::uint64_t at;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Event> events_;
};

// A voice's track: its name and program, its notes, and the fade's steps
// of the channel volume. At equal times the notes come before the volume,
// and each note has its note-off before the next note-on.
void voice_track(NoteStore& notes, int voice, const Clock& clock, const MidiShape& shape,
                 const TimingBase& timing, std::uint64_t end, Bytes& out) {
  const auto channel = static_cast<std::uint8_t>(voice);  // 0..5: channels 1 to 6
  TrackData track(out);
  track.text(0, 0x03, "Voice " + std::to_string(voice + 1));
  track.event(0, {static_cast<std::uint8_t>(0xC0 | channel), kSquareLead});
  // The fade: the volume at 127 from the start, then a step down to each
  // value v where the gain reaches v / 127.
  int level = shape.fade_samples > 0 ? 127 : -1;
  auto fade_at = [&](int to) -> std::uint64_t {
    if (to == 127) return 0;
    const std::uint64_t at = shape.end_sample - std::min<std::uint64_t>(
        shape.end_sample, shape.fade_samples * static_cast<std::uint64_t>(to) / 127);
    return clock.midi_tick(at * timing.tick_step);
  };
  auto fade_before = [&](std::uint64_t at, bool through) {
    for (; level >= 0; --level) {
      const std::uint64_t step = fade_at(level);
      if (!through && step >= at) return;
      track.event(step, {static_cast<std::uint8_t>(0xB0 | channel), 7,
                         static_cast<std::uint8_t>(level)});
    }
  };
  notes.rewind(voice);
  NoteEvent n;
  std::uint64_t order = 0;
  while (notes.next(voice, n, order)) {
    if (!note_in_file(n, shape.end_sample, timing) || n.volume == 0) continue;
    const auto key = static_cast<std::uint8_t>(midi_key(n.note));
    const std::uint64_t on = clock.midi_tick(n.start_tick);
    fade_before(on, false);
    track.event(on, {static_cast<std::uint8_t>(0x90 | channel), key, midi_velocity(n.volume)});
    const std::uint64_t off = clock.midi_tick(n.end_tick);
    fade_before(off, false);
    track.event(off, {static_cast<std::uint8_t>(0x80 | channel), key, 0x40});
  }
  fade_before(0, true);
  track.close(end);
}

}  // namespace

MidiFile write_midi_file(NoteStore& notes, std::uint8_t voices, const MidiShape& shape,
                         const TimingBase& timing, ByteSink& sink) {
  const std::uint64_t end_sample = shape.end_sample;
  MidiFile midi;
  std::vector<TempoChange> map = tempo_map(notes, voices, timing, midi.fixed_tempo_reason);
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

  // Every track's length first: one too long refuses the file before any
  // of it is written.
  std::uint64_t lengths[1 + CHANNEL_COUNT] = {};
  {
    Bytes counted(nullptr);
    conductor.data(end, counted);
    lengths[0] = counted.count();
  }
  int tracks = 1;
  for (int v = 0; v < CHANNEL_COUNT; ++v) {
    if (!((voices >> v) & 1)) continue;
    ++tracks;
    Bytes counted(nullptr);
    voice_track(notes, v, clock, shape, timing, end, counted);
    lengths[1 + v] = counted.count();
  }
  for (int k = 0; k <= CHANNEL_COUNT; ++k) {
    if (lengths[k] > kLongestTrack) {
      midi.outcome = MidiFile::Outcome::track_too_long;
      midi.long_track = k - 1;
      return midi;
    }
  }

  Bytes out(&sink);
  out.put({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1});
  out.number(static_cast<std::uint32_t>(tracks), 2);
  out.number(division, 2);
  out.put({'M', 'T', 'r', 'k'});
  out.number(static_cast<std::uint32_t>(lengths[0]), 4);
  conductor.data(end, out);
  for (int v = 0; v < CHANNEL_COUNT; ++v) {
    if (!((voices >> v) & 1)) continue;
    out.put({'M', 'T', 'r', 'k'});
    out.number(static_cast<std::uint32_t>(lengths[1 + v]), 4);
    voice_track(notes, v, clock, shape, timing, end, out);
  }
  if (!out.flush()) midi.outcome = MidiFile::Outcome::write_failed;
  return midi;
}

}  // namespace tinkra
