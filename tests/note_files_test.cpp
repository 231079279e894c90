// --midi and --events: the files read back by other programs (mido, json)
// hold the notes of the sound, at its times.

#include <gtest/gtest.h>

#include <cstdint>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "engine/open_score.h"
#include "formats/note_export.h"
#include "report/captured_messages.h"
#include "support/process.h"
#include "support/sanitized.h"

namespace tinkra {
namespace {

using testing::RunResult;
using testing::TempDir;
using testing::run_shell_in;
using testing::run_tinkra_in;

// The notes that sound, as the sequencer times them, in seconds.
struct Sounded {
  int voice;
  int note;
  int volume;
  double start, end;
};

std::vector<Sounded> sounded_notes(const std::string& score) {
  CapturedMessages messages;
  ScoreStatus status;
  auto open = OpenScore::open_bytes(ConvertOptions{}, score.data(), score.size(), messages,
                                    status, false);
  NoteList notes;
  open->listen_for_notes(&notes);
  while (open->read_each(nullptr, SIZE_MAX) > 0) {
  }
  const TimingBase timing = make_timing_base(22050, false);
  std::vector<Sounded> out;
  for (const NoteEvent& e : notes.events) {
    if (e.note < 0 || e.volume == 0) continue;
    out.push_back({e.voice, e.note, e.volume, seconds_at(e.start_tick, timing),
                   seconds_at(e.end_tick, timing)});
  }
  // By voice, as the MIDI file's tracks come; each voice's in time order.
  std::stable_sort(out.begin(), out.end(),
                   [](const Sounded& a, const Sounded& b) { return a.voice < b.voice; });
  return out;
}

// Every note of the MIDI file as mido reads it: a line of "track channel
// key velocity start end", seconds from mido's own reading of the tempo
// map; then "tempos N" and the division.
constexpr const char* kReadMidi = R"(import sys, mido
m = mido.MidiFile(sys.argv[1])
assert m.type == 1
tempos = 0
for i, track in enumerate(m.tracks):
    now = 0
    tempo = 500000
    changes = [(0, 0, 500000)]
    for msg in m.tracks[0]:
        now += msg.time
        if msg.type == "set_tempo":
            changes.append((now, 0, msg.tempo))
    tempos = len(changes) - 1
    def seconds(tick):
        s, at, us = 0.0, 0, 500000
        for t, _, u in changes[1:]:
            if t > tick: break
            s += (t - at) * us / m.ticks_per_beat / 1e6
            at, us = t, u
        return s + (tick - at) * us / m.ticks_per_beat / 1e6
    now = 0
    open_notes = {}
    for msg in track:
        now += msg.time
        if msg.type == "note_on" and msg.velocity > 0:
            assert msg.note not in open_notes, "a note-on before the last one's note-off"
            open_notes[msg.note] = (now, msg.velocity, msg.channel)
        elif msg.type == "note_off":
            start, velocity, channel = open_notes.pop(msg.note)
            print(i, channel, msg.note, velocity, "%.6f" % seconds(start), "%.6f" % seconds(now))
    assert not open_notes
print("tempos", tempos, m.ticks_per_beat)
)";

struct MidiNote {
  int track, channel, key, velocity;
  double start, end;
};

std::vector<MidiNote> read_midi(const TempDir& dir, const std::string& name, int& tempos) {
  dir.write("read_midi.py", kReadMidi);
  RunResult r = run_shell_in(dir, "/usr/bin/python3 read_midi.py " + name);
  EXPECT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::vector<MidiNote> notes;
  std::string word;
  while (lines >> word) {
    if (word == "tempos") {
      int division;
      lines >> tempos >> division;
      continue;
    }
    MidiNote n{};
    n.track = std::stoi(word);
    lines >> n.channel >> n.key >> n.velocity >> n.start >> n.end;
    notes.push_back(n);
  }
  return notes;
}

TEST(NoteFiles, MidiReadBackHasTheNotesAtTheirTimes) {
  struct Row {
    const char* score;
    int tempo_changes;  // 0: a fixed tempo, with its warning
    std::vector<int> keys;  // of voice 1, in order
  };
  for (const Row& row : std::vector<Row>{
           // One tempo map for both voices, changing on the second line;
           // the repeated Cs stay four notes; V0 and rests are left out.
           {"T150O4L8CCCCR8V0D8V15E.A16,T150O3C2\nT90K2O5C4C4,T90O2B2\n", 2,
            {60, 60, 60, 60, 64, 69, 74, 74}},
           // Voices at different tempos at once: notes at their times
           // under a fixed tempo.
           {"T150O4CDE,T100O3C2\nO8B\n", 0, {60, 62, 64, 119}},
           // A tempo too slow for a MIDI tempo.
           {"T2O1C64\n", 0, {24}},
       }) {
    TempDir dir;
    dir.write("song.mml", row.score);
    RunResult r = run_tinkra_in(dir, {"-q", "song.mml", "-o", "song.wav", "--midi=song.mid"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("under a fixed tempo") != std::string::npos, row.tempo_changes == 0)
        << r.err;
    int tempos = -1;
    std::vector<MidiNote> midi = read_midi(dir, "song.mid", tempos);
    EXPECT_EQ(tempos, row.tempo_changes == 0 ? 1 : row.tempo_changes) << row.score;
    std::vector<Sounded> sounded = sounded_notes(row.score);
    ASSERT_EQ(midi.size(), sounded.size()) << row.score;
    std::vector<int> keys;
    for (std::size_t i = 0; i < midi.size(); ++i) {
      // The file's tracks in voice order; each voice's notes in time order.
      const Sounded& s = sounded[i];
      const MidiNote& m = midi[i];
      if (s.voice == 0) keys.push_back(m.key);
      EXPECT_EQ(m.track, s.voice + 1) << row.score;
      EXPECT_EQ(m.channel, s.voice) << row.score;
      EXPECT_EQ(m.velocity, (s.volume * 127 + 7) / 15) << row.score;
      EXPECT_NEAR(m.start, s.start, 0.001) << row.score << " note " << i;
      EXPECT_NEAR(m.end, s.end, 0.001) << row.score << " note " << i;
    }
    EXPECT_EQ(keys, row.keys) << row.score;
  }
}

// Where each note of one voice starts in the exact rendering: the first
// sample off the zero line after a rest (or at the start).
std::vector<std::size_t> wave_note_starts(const std::string& wave) {
  std::vector<std::size_t> starts;
  bool silent = true;
  for (std::size_t i = 44; i < wave.size(); ++i) {
    const bool zero = static_cast<unsigned char>(wave[i]) == 128;
    if (silent && !zero) starts.push_back(i - 44);
    silent = zero;
  }
  return starts;
}

TEST(NoteFiles, EventsParseAndStartWhereTheWaveNotesStart) {
  TempDir dir;
  // Notes between rests, so each start shows in the sound; dots, a tempo
  // and a key shift on the way.
  dir.write("song.mml", "V15O4C8R8D8.R16\nT90K-1E4R4\nO6F16R8.\n");
  RunResult r = run_tinkra_in(dir, {"-q", "song.mml", "-o", "song.wav", "--events=song.jsonl"});
  ASSERT_EQ(r.status, 0) << r.err;
  dir.write("read.py", R"(import json, sys
fields = ["voice", "line", "column", "note", "number", "midi", "frequency", "volume",
          "start", "end", "start_sample", "end_sample", "pass"]
for text in open("song.jsonl"):
    e = json.loads(text)
    assert list(e) == fields, list(e)
    assert abs(e["start"] - e["start_sample"] / 22050) < 1 / 22050
    print(e["start_sample"], e["end_sample"], e["line"], e["column"], e["note"], e["number"])
)");
  RunResult read = run_shell_in(dir, "/usr/bin/python3 read.py");
  ASSERT_EQ(read.status, 0) << read.err;
  std::vector<std::size_t> starts = wave_note_starts(dir.read("song.wav"));
  std::istringstream lines(read.out);
  std::vector<std::size_t> event_starts;
  std::vector<std::string> places;
  std::size_t start, end;
  std::string line, column, name, number;
  while (lines >> start >> end >> line >> column >> name >> number) {
    event_starts.push_back(start);
    places.push_back(line + ":" + column + " " + name + " " + number);
  }
  EXPECT_EQ(event_starts, starts);
  EXPECT_EQ(places, (std::vector<std::string>{"1:6 C4 36", "1:10 D4 38", "2:7 D#4 39",
                                              "3:3 E6 64"}));
  // The same lines on standard output, while the sound goes to its file.
  RunResult piped = run_tinkra_in(dir, {"-q", "song.mml", "-o", "again.wav", "--events=-"});
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, dir.read("song.jsonl"));
}

// A looped score with a fade: the MIDI file and the events hold every pass
// up to the sound's end, the MIDI channels fade as the sound does, and loop
// points are markers at the smpl chunk's frames.
TEST(NoteFiles, MidiAndEventsFollowTheLoopToTheFadesEnd) {
  TempDir dir;
  dir.write("song.mml", "T120O4L8CDEF\nGAB>C<\n");
  RunResult r = run_tinkra_in(dir, {"-q", "song.mml", "-o", "song.wav", "--loop-from=2",
                                    "--loops=3", "--fade=0.6", "--midi=song.mid",
                                    "--events=song.jsonl"});
  ASSERT_EQ(r.status, 0) << r.err;
  RunResult points = run_tinkra_in(dir, {"-q", "song.mml", "-o", "points.wav", "--loop-from=2",
                                         "--loop-points", "--midi=points.mid"});
  ASSERT_EQ(points.status, 0) << points.err;
  dir.write("read.py", R"(import json, mido, wave
events = [json.loads(t) for t in open("song.jsonl")]
m = mido.MidiFile("song.mid")
length = wave.open("song.wav").getnframes() / 22050
starts = []
now = 0
volumes = []
for msg in m:  # the tracks merged, times in seconds
    now += msg.time
    if msg.type == "note_on":
        starts.append(now)
    if msg.type == "control_change" and msg.control == 7:
        volumes.append((round(now, 3), msg.value))
assert len(starts) == len(events), (len(starts), len(events))
for s, e in zip(starts, events):
    assert abs(s - e["start"]) < 0.001, (s, e)
assert events[-1]["end"] <= length + 1e-6
assert abs(m.length - length) < 0.001, (m.length, length)
assert volumes[0] == (0, 127) and volumes[-1][1] == 0, volumes
assert abs(volumes[1][0] - (length - 0.6)) < 0.01 and abs(volumes[-1][0] - length) < 0.002
print(" ".join(str(e["pass"]) for e in events))
w = wave.open("points.wav")
now = 0
for msg in mido.MidiFile("points.mid"):
    now += msg.time
    if msg.type == "marker":
        print(msg.text, round(now * 22050))
)");
  RunResult read = run_shell_in(dir, "/usr/bin/python3 read.py");
  ASSERT_EQ(read.status, 0) << read.err;
  // Four notes of the intro, three passes of the loop, the fourth under
  // the fade; then the markers at the loop's first sample and its end.
  EXPECT_EQ(read.out,
            "1 1 1 1 1 1 1 1 2 2 2 2 3 3 3 3 4 4 4\n"
            "loopStart 22096\nloopEnd 44192\n");
}

TEST(NoteFiles, BadValuesAreRefusedAndNothingIsWritten) {
  struct Row {
    std::vector<std::string> args;
    std::string said;  // part of the message
  };
  for (const Row& row : std::vector<Row>{
           {{"song.mml", "--midi="}, "a file name"},
           {{"song.mml", "--midi=-"}, "a file name"},
           {{"song.mml", "--events="}, "a file name, or - for standard output"},
           {{"song.mml", "-", "--events=-"}, "standard output carries the sound"},
           {{"song.mml", "--check", "--midi=x.mid"}, "a check writes no file"},
           {{"song.mml", "--check", "--events=x.jsonl"}, "a check writes no file"},
           {{"song.mml", "-o", "x.wav", "--midi=x.wav"}, "the MIDI file needs a name of its own"},
           {{"song.mml", "--midi=x.mid", "--events=x.mid"}, "the MIDI file needs a name of its own"},
           {{"song.mml", "-o", "x.json", "--events=x.json"}, "the events file needs a name of its own"},
           {{"song.mml", "--midi=song.mml"}, "same file"},
           {{"song.mml", "-", "--events=song.mml"}, "same file"},
           {{"song.mml", "--format=mp3"}, "\"--format=mp3\": wav, flac, ogg"},
           {{"song.mml", "--format"}, "it takes a value"},
           {{"song.mml", "-r", "44100", "-o", "x.opus"},
            "x.opus is Ogg Opus, which takes a rate of 8000, 12000, 16000, 24000 or 48000 Hz, "
            "not 44100: give --rate=48000"},
           {{"song.mml", "--rate=22050", "--format=opus", "-"}, "<stdout> is Ogg Opus"},
           {{"song.mml", "-o", "x.flac", "--stems"}, "stems are WAVE files"},
       }) {
    TempDir dir;
    dir.write("song.mml", "CDE\n");
    RunResult r = run_tinkra_in(dir, row.args);
    EXPECT_EQ(r.status, 1) << row.args.back();
    EXPECT_NE(r.err.find(row.said), std::string::npos) << row.args.back() << ": " << r.err;
    EXPECT_EQ(dir.list(), std::vector<std::string>{"song.mml"}) << row.args.back();
  }
}

// Twelve lines of six voices (tempos changing, rests, a voice at volume 0)
// written out 30 times: 360 lines.
std::string long_score() {
  const std::string lines =
    "T168K5V12L8O6ED2E16d16E4,T168K5V6L4O4>C2EG8G8,T168K5V7L16O5<CEG>c EGEc <GECE G>CEg,T168K5V10L8O2>CGCGC.<GGG16,T168K5V5L2O4>eG,T168K5V5L16O7R8e8FR4DRCC.c8R32 ; section 1, I\n"
    "C16<BG-4.ED16CC,Ec8CE8E,<A>CEA >CEC<A EA>CE C<AEC,AAAAA.>A4A16,EE,RRA8RRER>CDRC8RDR\n"
    "R2.C4,C2cC,<FA>CF A>c<AF c<AFA >CFA>C,f4F.FF4fF16,a1,<A8R8RBR8RRRR4R\n"
    "{2D.C4.C4D.,<G8G.D2,O4GB>DG D<BGB >DGD<B >dgB>D,GDdDD.GDd16,B1,B>D<B8B8aRRG8RDR8D\n"
    "A-G16g16AA4.G16FE16,C2CE,<CEG>C EGEC <g>CEG EC<G>C,C4CC4c4C,GE,G.>ECR4RCR.<B>CcR<E\n"
    "RC.E4.AB>C16,C.C8Cc8c8,<2A>cEA >CEC<a EC<A>C EC<A>C,<a>E4AA.A4e16,e1,CRR8aGE8RR.EE8RCR32\n"
    "<B4>f2E4,f.F8AF8f8,<FaFA FA>CF a>c<AF C<aFa,FCfcC4.F,C<A,cR8A4>f.fERRFC8R32\n"
    "fB>C<gFEd.E16,D2DG,GB>DG B>D<BG D<BGb >DGb>D,GG4.DD4<g,b1,R4R4R8R<D8R8e\n"
    "T168K2V9L8O6D4.C4B->D#16c<G16,T168K2V5L4O4a1,T168K2V7L16O5<A>CEA >CeC<A EC<A>C Ea>CE,T168K2V7L8O2AA4A16AAEA16A16E16,T168K2V7L2O4>C1,T168K2V3L16O7GRF8R8E4E>c<ARB8 ; section 2, vi\n"
    ">C<B4>C4<B4B,>C2FC,<2FA>CF A>C<AF c<aFA >CFA>C,F16>C4fCFF4F16,CC,>F8R8F.gR4RR8R.R\n"
    "T120V8L4C,T120V8L4E,T120V7L4G,T120V6L4C,T120V0L4E,T120V5L4G\n"
    "T168V12L4C,T168L4E,T168L4G,T168L4C,T168V5L4E,T168L4G\n";
  std::string score;
  for (int i = 0; i < 30; ++i) score += lines;
  return score;
}

// FNV-1a, 64 bits.
std::uint64_t fingerprint(const std::string& bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ull;
  return h;
}

// The MIDI file and the events of a long score, held to their fingerprints
// so that any byte that moves shows: the tempo map, a loop with a fade, loop
// points with a muted voice, and a fixed tempo with its reason.
TEST(NoteFiles, ALongScoreKeepsEveryByteOfItsFiles) {
  struct Row {
    std::vector<std::string> options;
    std::string score;
    std::uint64_t midi;
    std::size_t midi_size;
    std::uint64_t events;
    std::size_t events_size;
  };
  const std::string clash = long_score() + "T100L2C,T140L2D,T100L2E,T100L2F,T100L2G,T100L2A\n";
  for (const Row& row : std::vector<Row>{
           {{}, long_score(), 0xd825bc12026d6e2cull, 108588, 0x8f07c908408f650cull, 2261789},
           {{"--loop-from=3", "--loops=4", "--fade=3", "-r", "8000"}, long_score(),
            0x2be8889b8fe3b29eull, 434792, 0xe316cfda912fb53cull, 9101313},
           {{"--loop-from=3", "--loop-points", "--mute=2", "--band-limited"}, long_score(),
            0x2d182c15cd9174deull, 98597, 0x23c7df9a20fffb47ull, 2051838},
           {{"--tempo-adjust"}, clash, 0x7308d6561ca5a551ull, 108134, 0x4f830cfa5b3c5c1dull,
            2262889},
       }) {
    TempDir dir;
    dir.write("song.mml", row.score);
    std::vector<std::string> args = {"-q", "--midi=o.mid", "--events=o.jsonl"};
    args.insert(args.end(), row.options.begin(), row.options.end());
    args.insert(args.end(), {"song.mml", "o.wav"});
    RunResult r = run_tinkra_in(dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string midi = dir.read("o.mid");
    const std::string events = dir.read("o.jsonl");
    EXPECT_EQ(midi.size(), row.midi_size) << args[3];
    EXPECT_EQ(fingerprint(midi), row.midi) << args[3];
    EXPECT_EQ(events.size(), row.events_size) << args[3];
    EXPECT_EQ(fingerprint(events), row.events) << args[3];
    if (row.score == clash) {
      EXPECT_NE(r.err.find("voices 2 and 1 play at tempos 140 and 100 at once, at 454.286 s"),
                std::string::npos) << r.err;
      // On standard output, the same lines as in the file.
      RunResult out = run_tinkra_in(dir, {"-q", "--tempo-adjust", "--events=-", "song.mml", "p.wav"});
      EXPECT_EQ(out.status, 0) << out.err;
      EXPECT_TRUE(out.out == events);
    }
  }
}

// Memory stays small however long the score plays: 40 passes of the long
// score write 90 MB of events, which the run never holds.
TEST(NoteFiles, TheFilesOfALongLoopAreNotHeldInMemory) {
  TempDir dir;
  dir.write("song.mml", long_score());
  RunResult r = run_tinkra_in(dir, {"-q", "--loop-from=1", "--loops=40", "-r", "100",
                                    "--midi=o.mid", "--events=o.jsonl", "song.mml", "o.wav"});
  ASSERT_EQ(r.status, 0) << r.err;
  // A child's peak counts the image it had before it became the program: at
  // most this process's.
  rusage children{};
  rusage self{};
  getrusage(RUSAGE_CHILDREN, &children);
  getrusage(RUSAGE_SELF, &self);
  struct stat events{};
  ASSERT_EQ(stat(dir.file("o.jsonl").c_str(), &events), 0);
  EXPECT_GT(events.st_size, 80'000'000);
#ifndef TINKRA_SANITIZED
  EXPECT_LT(children.ru_maxrss, self.ru_maxrss + 16 * 1024) << "KiB at the peak";
#endif
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"o.jsonl", "o.mid", "o.wav", "song.mml"}));
}

}  // namespace
}  // namespace tinkra
