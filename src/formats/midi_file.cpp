#include "formats/midi_file.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "formats/note_export.h"

namespace tinkra {

namespace {

constexpr std::uint32_t kFixedMicroseconds = 500000;  // 120 a minute
constexpr std::uint32_t kLargestTempo = 0xFFFFFF;     // 24 bits of microseconds
constexpr std::uint8_t kSquareLead = 80;              // General MIDI "Lead 1 (square)"

// A tempo from `tick` (of the timing base) on, in microseconds a quarter.
struct TempoChange {
  std::uint64_t tick;
  std::uint32_t microseconds;
  std::uint32_t unused = 0;  // no bytes of padding to keep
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

// The voices' common tempo map, written to `map` (a TempoChange a record):
// its count of changes and the slowest of them. None, with `reason` set,
// when two voices play at different tempos at the same time or a tempo is
// too slow; none with no reason when no voice sounds.
struct TempoMap {
  std::uint64_t changes = 0;
  std::uint32_t slowest = 0;
};
TempoMap tempo_map(NoteStore& notes, std::uint8_t voices, const TimingBase& timing,
                   RecordLog& map, std::string& reason) {
  // Events by start, and at the same start in the order they came.
  MergedNotes sorted(notes, voices, false);
  // Each voice plays one event at a time, so an event overlaps another
  // voice's only if it overlaps that voice's last event to start.
  std::array<NoteEvent, CHANNEL_COUNT> last{};
  std::array<bool, CHANNEL_COUNT> seen{};
  TempoMap made;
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
    const TempoChange change{made.changes == 0 ? 0 : e.start_tick, static_cast<std::uint32_t>(us)};
    map.append(&change, sizeof change);
    ++made.changes;
    made.slowest = std::max(made.slowest, change.microseconds);
  }
  return made;
}

// Places times on the file's MIDI ticks as a reader of the file counts
// them: each time is rounded to the nearest tick from where the reader
// stands at the last tempo change, so no rounding adds up.
// The map is read as times go forward, each change placed from the one
// before it; a time before the last asked for starts the reading again.
class Clock {
 public:
  Clock(RecordLog& map, std::uint16_t division, const TimingBase& timing)
      : map_(map), division_(division), timing_(timing) {
    restart();
  }
  std::uint64_t midi_tick(std::uint64_t tick) {
    if (tick < asked_) restart();
    asked_ = tick;
    // The last change at or before `tick` (the first is at tick 0).
    while (has_next_ && next_.tick <= tick) step();
    return place(tick);
  }
  // The changes from the first, one a call: where each lands and its
  // tempo; false after the last.
  bool next_change(std::uint64_t& midi, std::uint32_t& microseconds) {
    if (!first_) {
      if (!has_next_) return false;
      step();
    }
    first_ = false;
    asked_ = change_.tick;
    midi = midi_;
    microseconds = change_.microseconds;
    return true;
  }
  // Reads the map again from its first change.
  void restart() {
    read_at_ = 0;
    held_ = 0;
    taken_ = 0;
    read(change_);  // the first change, at tick 0
    has_next_ = read(next_);
    midi_ = 0;
    reader_us_ = 0;
    asked_ = 0;
    first_ = true;
  }

 private:
  // Where the next change lands, and the reader's time there.
  void step() {
    const std::uint64_t m = place(next_.tick);
    reader_us_ += static_cast<double>(m - midi_) * change_.microseconds / division_;
    midi_ = m;
    change_ = next_;
    has_next_ = read(next_);
    first_ = false;
  }
  // The map's next change, through a block of this reader's own.
  bool read(TempoChange& change) {
    if (taken_ == held_) {
      const std::size_t n = map_.read_at(read_at_, block_, sizeof block_);
      held_ = n / sizeof(TempoChange);
      taken_ = 0;
      read_at_ += held_ * sizeof(TempoChange);
      if (held_ == 0) return false;
    }
    change = block_[taken_++];
    return true;
  }
  std::uint64_t place(std::uint64_t tick) const {
    const double us = seconds_at(tick, timing_) * 1e6;
    const double steps = std::round((us - reader_us_) * division_ / change_.microseconds);
    return midi_ + static_cast<std::uint64_t>(std::max(0.0, steps));
  }

  RecordLog& map_;
  std::uint16_t division_;
  const TimingBase& timing_;
  TempoChange change_{};  // the change in force
  TempoChange next_{};
  bool has_next_ = false;
  bool first_ = true;  // next_change() is to give the first change
  std::uint64_t midi_ = 0;  // where change_ lands
  double reader_us_ = 0;    // the reader's time there
  std::uint64_t asked_ = 0;
  TempoChange block_[256];
  std::size_t held_ = 0;   // changes in block_
  std::size_t taken_ = 0;  // of them, read
  std::uint64_t read_at_ = 0;  // the log's byte after those in block_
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

// The conductor track: the metre, the tempo changes and the loop's
// markers (after the tempo at the same time, loopStart before loopEnd).
void conductor_track(Clock& clock, const NoteFileShape& shape, const TimingBase& timing,
                     std::uint64_t end, Bytes& out) {
  struct Marker {
    std::uint64_t at;
    const char* text;
  };
  Marker markers[2] = {};
  std::size_t marked = 0;
  if (shape.loop_points) {
    markers[0] = {clock.midi_tick(shape.loop_start * timing.tick_step), "loopStart"};
    markers[1] = {clock.midi_tick(shape.loop_end * timing.tick_step), "loopEnd"};
    if (markers[1].at < markers[0].at) std::swap(markers[0], markers[1]);
    marked = 2;
  }
  TrackData track(out);
  track.event(0, {0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08});  // 4/4
  clock.restart();
  std::size_t told = 0;
  auto markers_before = [&](std::uint64_t at, bool through) {
    for (; told < marked && (through || markers[told].at < at); ++told) {
      track.text(markers[told].at, 0x06, markers[told].text);
    }
  };
  std::uint64_t at = 0;
  std::uint32_t us = 0;
  while (clock.next_change(at, us)) {
    markers_before(at, false);
    track.event(at, {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(us >> 16),
                     static_cast<std::uint8_t>(us >> 8), static_cast<std::uint8_t>(us)});
  }
  markers_before(0, true);
  track.close(end);
}

// A voice's track: its name and program, its notes, and the fade's steps
// of the channel volume. At equal times the notes come before the volume,
// and each note has its note-off before the next note-on.
void voice_track(NoteStore& notes, int voice, Clock& clock, Clock& fade_clock,
                 const NoteFileShape& shape, const TimingBase& timing, std::uint64_t end,
                 Bytes& out) {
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
    return fade_clock.midi_tick(at * timing.tick_step);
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

MidiFile write_midi_file(NoteStore& notes, std::uint8_t voices, const NoteFileShape& shape,
                         const TimingBase& timing, ByteSink& sink) {
  MidiFile midi;
  std::unique_ptr<RecordLog> map = notes.make_log();
  const TempoMap made = tempo_map(notes, voices, timing, *map, midi.fixed_tempo_reason);
  std::uint16_t division = 960;
  if (made.changes == 0) {
    map = notes.make_log();
    const TempoChange fixed{0, kFixedMicroseconds};
    map->append(&fixed, sizeof fixed);
  } else {
    // Ticks of at most 1 ms at the slowest tempo: a multiple of 960.
    division = static_cast<std::uint16_t>(960 * ((made.slowest + 959999) / 960000));
  }
  // A failed store leaves no map to read (its write failure is the store's
  // to tell).
  TempoChange first{};
  if (map->read_at(0, &first, sizeof first) != sizeof first || first.microseconds == 0) {
    midi.outcome = MidiFile::Outcome::write_failed;
    return midi;
  }
  Clock clock(*map, division, timing);
  Clock fade_clock(*map, division, timing);
  const std::uint64_t end = clock.midi_tick(shape.end_sample * timing.tick_step);

  // Every track's length first: one too long refuses the file before any
  // of it is written.
  std::uint64_t lengths[1 + CHANNEL_COUNT] = {};
  {
    Bytes counted(nullptr);
    conductor_track(clock, shape, timing, end, counted);
    lengths[0] = counted.count();
  }
  int tracks = 1;
  for (int v = 0; v < CHANNEL_COUNT; ++v) {
    if (!((voices >> v) & 1)) continue;
    ++tracks;
    Bytes counted(nullptr);
    voice_track(notes, v, clock, fade_clock, shape, timing, end, counted);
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
  conductor_track(clock, shape, timing, end, out);
  for (int v = 0; v < CHANNEL_COUNT; ++v) {
    if (!((voices >> v) & 1)) continue;
    out.put({'M', 'T', 'r', 'k'});
    out.number(static_cast<std::uint32_t>(lengths[1 + v]), 4);
    voice_track(notes, v, clock, fade_clock, shape, timing, end, out);
  }
  if (!out.flush()) midi.outcome = MidiFile::Outcome::write_failed;
  return midi;
}

NoteFileResult write_midi_notes(NoteStore& notes, const NoteFileShape& shape, ByteSink& out) {
  const MidiFile midi = write_midi_file(notes, shape.sounding, shape, shape.timing, out);
  NoteFileResult result;
  switch (midi.outcome) {
    case MidiFile::Outcome::written:
      break;
    case MidiFile::Outcome::track_too_long:
      result.outcome = NoteFileResult::Outcome::too_large;
      result.too_large = MessageId::midi_track_too_long;
      result.too_large_part = midi.long_track < 0
                                  ? std::string("the conductor track")
                                  : "the track of voice " + std::to_string(midi.long_track + 1);
      return result;
    case MidiFile::Outcome::write_failed:
      result.outcome = NoteFileResult::Outcome::write_failed;
      break;
  }
  if (!midi.fixed_tempo_reason.empty()) {
    result.warning = MessageId::midi_fixed_tempo;
    result.warning_detail = midi.fixed_tempo_reason;
  }
  return result;
}

}  // namespace tinkra
