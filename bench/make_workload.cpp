// Writes a six-voice score of about MINUTES minutes for the benchmarks:
//   tinkra_make_workload MINUTES OUT
// A melody, an inner voice, a sixteenth-note arpeggio, a bass, held notes
// and a sparse high part, in sections of eight bars, each with its own
// chords, tempo, key shift and volumes. Every line is one bar (a whole note)
// in each of the six voices, so the voices of a line end together. The same
// MINUTES give the same bytes on every machine: the numbers come from a
// generator of our own rather than from the standard library's
// distributions, whose results differ between implementations.

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  // A whole number from lo to hi, both included.
  int pick(int lo, int hi) {
    return lo + static_cast<int>(next() % static_cast<std::uint64_t>(hi - lo + 1));
  }
  bool chance(int percent) { return pick(0, 99) < percent; }

 private:
  std::uint64_t next() {  // splitmix64
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  std::uint64_t state_;
};

// Lengths in 64th notes (a bar is 64) and how the score writes them.
constexpr int kBar = 64;
struct Length {
  int units;
  int number;
  int dots;
};
constexpr std::array<Length, 10> kLengths = {{
    {64, 1, 0}, {48, 2, 1}, {32, 2, 0}, {24, 4, 1}, {16, 4, 0},
    {12, 8, 1}, {8, 8, 0}, {6, 16, 1}, {4, 16, 0}, {2, 32, 0},
}};

// Pitches count semitones from C of octave 1 (0) to B of octave 8 (95).
constexpr int kHighest = 95;
constexpr std::array<int, 7> kScale = {0, 2, 4, 5, 7, 9, 11};
constexpr std::array<const char*, 7> kDegreeNames = {"I", "ii", "iii", "IV", "V", "vi", "vii"};

bool in_scale(int pitch) {
  for (int pc : kScale) {
    if (pitch % 12 == pc) return true;
  }
  return false;
}

// A voice as the converter keeps it, and the text written for it so far.
struct Voice {
  std::string text;
  int octave = 4;
  int length = 4;  // the L value
  int volume = 8;
  int lo = 0;      // the written pitches this part keeps to
  int hi = kHighest;
  int last = 48;   // the pitch of the last note
};

// The number and dots of `units`; the number is left out when it is the
// voice's default length.
// A command letter and its number.
void command(std::string& text, char letter, int number) {
  text += letter;
  text += std::to_string(number);
}

void write_length(Voice& v, int units) {
  for (const Length& l : kLengths) {
    if (l.units != units) continue;
    if (l.number != v.length) v.text += std::to_string(l.number);
    v.text.append(static_cast<std::size_t>(l.dots), '.');
    return;
  }
  std::fprintf(stderr, "make_workload: no length of %d units\n", units);
  std::abort();
}

void move_to_octave(Voice& v, Random& r, int octave) {
  int by = octave - v.octave;
  if (by == 1) v.text += '>';
  else if (by == -1) v.text += '<';
  else if ((by == 2 || by == -2) && r.chance(50)) v.text += by > 0 ? ">2" : "<2";
  else if (by != 0) command(v.text, 'O', octave);
  v.octave = octave;
}

void note(Voice& v, Random& r, int pitch, int units) {
  static constexpr std::array<char, 12> natural = {'C', 0, 'D', 0, 'E', 'F', 0, 'G', 0, 'A', 0, 'B'};
  move_to_octave(v, r, pitch / 12 + 1);
  int pc = pitch % 12;
  std::string name;
  if (natural[pc] != 0) {
    name = natural[pc];
  } else if (r.chance(50)) {
    name = natural[pc - 1];
    name += r.chance(50) ? '+' : '#';
  } else {
    name = natural[pc + 1];
    name += '-';
  }
  if (r.chance(12)) name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
  v.text += name;
  write_length(v, units);
  v.last = pitch;
}

void rest(Voice& v, int units) {
  v.text += 'R';
  write_length(v, units);
}

// Lengths that fill one bar, drawn by weight from `choices` (units, weight).
std::vector<int> rhythm(Random& r, const std::vector<std::pair<int, int>>& choices) {
  std::vector<int> lengths;
  int left = kBar;
  while (left > 0) {
    int total = 0;
    for (auto [units, weight] : choices) total += units <= left ? weight : 0;
    int chosen = 0;
    if (total == 0) {  // nothing fits: the longest length that does
      for (const Length& l : kLengths) {
        if (l.units <= left) { chosen = l.units; break; }
      }
    } else {
      int at = r.pick(1, total);
      for (auto [units, weight] : choices) {
        if (units > left) continue;
        at -= weight;
        if (at <= 0) { chosen = units; break; }
      }
    }
    lengths.push_back(chosen);
    left -= chosen;
  }
  return lengths;
}

// The pitch of a class in `classes` nearest to `near` within the voice's range.
int nearest(const Voice& v, const std::vector<int>& classes, int near) {
  int best = -1;
  for (int p = v.lo; p <= v.hi; ++p) {
    bool fits = false;
    for (int pc : classes) fits = fits || p % 12 == pc;
    if (fits && (best < 0 || std::abs(p - near) < std::abs(best - near))) best = p;
  }
  return best;
}

// `steps` scale tones up (or down when negative), kept inside the range.
int step(const Voice& v, int pitch, int steps) {
  int dir = steps > 0 ? 1 : -1;
  for (int n = 0; n < std::abs(steps); ++n) {
    int p = pitch + dir;
    while (p >= v.lo && p <= v.hi && !in_scale(p)) p += dir;
    if (p < v.lo || p > v.hi) {
      dir = -dir;  // turn back at the edge of the range
      continue;
    }
    pitch = p;
  }
  return pitch;
}

using Chord = std::vector<int>;

Chord chord_of(int degree, bool seventh) {
  Chord c;
  for (int i = 0; i < (seventh ? 4 : 3); ++i) c.push_back(kScale[static_cast<std::size_t>((degree + 2 * i) % 7)]);
  return c;
}

void melody(Voice& v, Random& r, const Chord& c) {
  for (int units : rhythm(r, {{8, 6}, {16, 3}, {4, 2}, {24, 1}, {12, 1}, {32, 1}, {48, 1}})) {
    if (r.chance(10)) { rest(v, units); continue; }
    int p;
    if (r.chance(30)) p = nearest(v, c, v.last + r.pick(-7, 7));
    else p = step(v, v.last, r.chance(75) ? r.pick(0, 1) * 2 - 1 : r.pick(-3, 3));
    if (r.chance(4) && p + 1 <= v.hi) p += 1;  // a chromatic passing note
    note(v, r, p, units);
  }
}

void inner_voice(Voice& v, Random& r, const Chord& c) {
  for (int units : rhythm(r, {{16, 5}, {32, 3}, {24, 2}, {8, 2}, {64, 1}})) {
    note(v, r, nearest(v, c, v.last + r.pick(-5, 5)), units);
  }
}

// Sixteenths up and down the chord from a low start, in groups of four.
void arpeggio(Voice& v, Random& r, const Chord& c) {
  std::vector<int> tones;
  int start = nearest(v, {c[0]}, v.lo + r.pick(0, 12));
  for (int p = start; p <= v.hi && tones.size() < 6; ++p) {
    for (int pc : c) {
      if (p % 12 == pc) tones.push_back(p);
    }
  }
  int at = 0;
  int dir = 1;
  for (int n = 0; n < 16; ++n) {
    if (n > 0 && n % 4 == 0) v.text += ' ';
    note(v, r, tones[static_cast<std::size_t>(at)], 4);
    bool can_go_on = at + dir >= 0 && at + dir < static_cast<int>(tones.size());
    bool can_turn = at - dir >= 0 && at - dir < static_cast<int>(tones.size());
    if (!can_go_on || (can_turn && r.chance(8))) dir = -dir;
    at += dir;
  }
}

void bass(Voice& v, Random& r, const Chord& c) {
  bool first = true;
  for (int units : rhythm(r, {{8, 6}, {16, 2}, {12, 1}, {4, 1}, {24, 1}})) {
    int pc = first ? c[0] : c[static_cast<std::size_t>(r.chance(60) ? 0 : 2)];
    int p = nearest(v, {pc}, v.last + r.pick(-4, 4));
    if (!first && r.chance(15) && p + 12 <= v.hi) p += 12;
    note(v, r, p, units);
    first = false;
  }
}

void held_notes(Voice& v, Random& r, const Chord& c) {
  for (int units : rhythm(r, {{32, 3}, {64, 2}})) {
    note(v, r, nearest(v, {c[1], c[2]}, v.last + r.pick(-3, 3)), units);
  }
}

void high_part(Voice& v, Random& r, const Chord& c) {
  for (int units : rhythm(r, {{4, 4}, {8, 2}, {6, 1}, {16, 1}})) {
    if (r.chance(45)) { rest(v, units); continue; }
    int p = r.chance(60) ? nearest(v, c, v.last + r.pick(-9, 9)) : step(v, v.last, r.pick(-2, 2));
    note(v, r, p, units);
  }
}

using Part = void (*)(Voice&, Random&, const Chord&);
struct PartPlan {
  Part write;
  int lo, hi;          // written range before the key shift
  int length;          // L
  int volume;          // V around which each section varies
};
constexpr std::array<PartPlan, 6> kParts = {{
    {melody, 48, 76, 8, 10},      // C of octave 5 to E of octave 7
    {inner_voice, 36, 59, 4, 7},  // octaves 4 and 5
    {arpeggio, 36, 67, 16, 5},
    {bass, 12, 35, 8, 9},         // octaves 2 and 3
    {held_notes, 36, 59, 2, 6},
    {high_part, 72, 92, 16, 4},   // C of octave 7 to G sharp of octave 8
}};

constexpr std::array<std::array<int, 8>, 6> kProgressions = {{
    {0, 5, 3, 4, 0, 5, 3, 4},
    {0, 3, 4, 0, 0, 3, 4, 0},
    {5, 3, 0, 4, 5, 3, 0, 4},
    {1, 4, 0, 5, 1, 4, 0, 0},
    {0, 2, 3, 4, 0, 2, 3, 4},
    {3, 4, 2, 5, 1, 4, 0, 0},
}};
constexpr std::array<int, 9> kTempos = {96, 108, 120, 126, 132, 144, 150, 160, 168};
constexpr std::array<int, 7> kKeys = {-3, -2, 0, 0, 2, 3, 5};

std::string workload(int minutes) {
  Random r(0x746e6b7261ULL * 1000003ULL + static_cast<std::uint64_t>(minutes));
  std::string score = "; six-voice benchmark workload of about ";
  score += std::to_string(minutes);
  score += " minutes, written by bench/make_workload\n";
  std::array<Voice, 6> voices;
  double seconds = 0;
  for (int section = 1; seconds < minutes * 60.0; ++section) {
    const auto& progression = kProgressions[static_cast<std::size_t>(r.pick(0, static_cast<int>(kProgressions.size()) - 1))];
    int tempo = kTempos[static_cast<std::size_t>(r.pick(0, static_cast<int>(kTempos.size()) - 1))];
    int key = kKeys[static_cast<std::size_t>(r.pick(0, static_cast<int>(kKeys.size()) - 1))];
    bool tempo_change = r.chance(25);
    for (int bar = 0; bar < 8 && seconds < minutes * 60.0; ++bar) {
      int degree = progression[static_cast<std::size_t>(bar)];
      Chord c = chord_of(degree, degree == 4 && r.chance(30));
      if (bar == 4 && tempo_change) tempo = kTempos[static_cast<std::size_t>(r.pick(0, static_cast<int>(kTempos.size()) - 1))];
      for (std::size_t i = 0; i < voices.size(); ++i) {
        Voice& v = voices[i];
        const PartPlan& plan = kParts[i];
        v.text.clear();
        if (bar == 0) {
          v.lo = std::max(plan.lo, -key);
          v.hi = std::min(plan.hi, kHighest - key);
          v.length = plan.length;
          v.volume = plan.volume + r.pick(-2, 2);
          v.octave = (v.lo + v.hi) / 24 + 1;
          v.last = (v.lo + v.hi) / 2;
          command(v.text, 'T', tempo);
          command(v.text, 'K', key);
          command(v.text, 'V', v.volume);
          command(v.text, 'L', v.length);
          command(v.text, 'O', v.octave);
        } else if (bar == 4 && tempo_change) {
          command(v.text, 'T', tempo);
        }
        if (bar > 0 && i == 0 && r.chance(25)) {  // a step louder or softer
          int by = r.pick(1, 3);
          bool up = v.volume + by <= 14 && (v.volume - by < 6 || r.chance(50));
          v.volume += up ? by : -by;
          v.text += up ? '}' : '{';
          if (by > 1) v.text += std::to_string(by);
        }
        plan.write(v, r, c);
        score += v.text;
        if (i + 1 < voices.size()) score += ',';
      }
      if (bar == 0) {
        score += " ; section ";
        score += std::to_string(section);
        score += ", ";
        score += kDegreeNames[static_cast<std::size_t>(degree)];
      }
      score += '\n';
      seconds += 240.0 / tempo;  // a whole note is four beats
    }
  }
  return score;
}

}  // namespace

int main(int argc, char** argv) {
  int minutes = argc == 3 ? std::atoi(argv[1]) : 0;
  if (minutes < 1 || minutes > 600) {
    std::fprintf(stderr, "usage: tinkra_make_workload MINUTES OUT (MINUTES from 1 to 600)\n");
    return 2;
  }
  std::string text = workload(minutes);
  // Written beside the target and renamed, so that a build never sees half a score.
  std::string temporary = std::string(argv[2]) + ".tmp";
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  bool written = file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (file != nullptr && std::fclose(file) != 0) written = false;
  if (!written || std::rename(temporary.c_str(), argv[2]) != 0) {
    std::perror(argv[2]);
    std::remove(temporary.c_str());
    return 1;
  }
  return 0;
}
