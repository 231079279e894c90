// The note events of one rendering, indexed for the page: what each voice
// plays at a moment, the notes of a command, where a line's music starts.
// Within a voice the events follow one another, so each voice's list is in
// order of both its starts and its ends.

export const VOICES = 6;

// Note events cross from the worker to the page as numbers, eight a note
// (voice from 0, note, volume, start, end, line, column, frequency in Hz):
// a copy of one array is far quicker than one of as many objects.
const FIELDS = ['voice', 'note', 'volume', 'start', 'end', 'line', 'column', 'frequency'];

// The library's note records (voice from 1) as one Float64Array.
export function packNotes(records) {
  const out = new Float64Array(records.length * FIELDS.length);
  records.forEach((n, i) => {
    const at = i * FIELDS.length;
    FIELDS.forEach((f, k) => { out[at + k] = f === 'voice' ? n.voice - 1 : n[f]; });
  });
  return out;
}

export function unpackNotes(numbers) {
  const notes = new Array(numbers.length / FIELDS.length);
  for (let i = 0, at = 0; i < notes.length; ++i, at += FIELDS.length) {
    notes[i] = {
      voice: numbers[at], note: numbers[at + 1], volume: numbers[at + 2], start: numbers[at + 3],
      end: numbers[at + 4], line: numbers[at + 5], column: numbers[at + 6], frequency: numbers[at + 7],
    };
  }
  return notes;
}

export class NoteIndex {
  // `notes`: [{ voice, note, volume, start, end, line, column, frequency }],
  // `rate` in Hz.
  constructor(notes, rate) {
    this.rate = rate;
    this.voices = Array.from({ length: VOICES }, () => []);
    this.byLine = new Map();  // line -> the events of its commands
    this.lowest = 95;
    this.highest = 0;
    this.end = 0;
    for (const n of notes) {
      if (n.voice < 0 || n.voice >= VOICES) continue;
      this.voices[n.voice].push(n);
      if (n.note >= 0) {
        this.lowest = Math.min(this.lowest, n.note);
        this.highest = Math.max(this.highest, n.note);
      }
      this.end = Math.max(this.end, n.end);
      let onLine = this.byLine.get(n.line);
      if (!onLine) this.byLine.set(n.line, onLine = []);
      onLine.push(n);
    }
    for (const list of this.voices) list.sort((a, b) => a.start - b.start);
    if (this.lowest > this.highest) [this.lowest, this.highest] = [45, 57];
  }

  // The first event of `voice` that ends after `sample`, as an index.
  firstEndingAfter(voice, sample) {
    const list = this.voices[voice];
    let lo = 0;
    let hi = list.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (list[mid].end <= sample) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  // The note (not a rest) each voice plays at `seconds`, or null.
  soundingAt(seconds) {
    const sample = Math.floor(seconds * this.rate);
    return this.voices.map((list, voice) => {
      const n = list[this.firstEndingAfter(voice, sample)];
      return n && n.start <= sample && n.note >= 0 ? n : null;
    });
  }

  // The events of the command at byte `column` of `line`, or of the nearest
  // command before it on that line.
  commandAt(line, column) {
    const onLine = this.byLine.get(line);
    if (!onLine) return [];
    let best = -1;
    for (const n of onLine) if (n.column <= column && n.column > best) best = n.column;
    return best < 0 ? [] : onLine.filter((n) => n.column === best);
  }

  // When the music of the commands from `line`:`column` on first sounds, in
  // seconds: the earliest start of an event at that place or later in the
  // text. Null when nothing plays after it.
  startFrom(line, column) {
    let first = Infinity;
    for (const [l, events] of this.byLine) {
      if (l < line) continue;
      for (const n of events) if ((l > line || n.column >= column) && n.start < first) first = n.start;
    }
    return first === Infinity ? null : first / this.rate;
  }

  // The time the events of lines `from` to `to` span: { from, to } seconds.
  spanOfLines(from, to) {
    let start = Infinity;
    let end = -1;
    for (let l = from; l <= to; ++l) {
      for (const n of this.byLine.get(l) ?? []) {
        start = Math.min(start, n.start);
        end = Math.max(end, n.end);
      }
    }
    return end < 0 ? null : { from: start / this.rate, to: end / this.rate };
  }
}

// Where the command starting at `at` in `text` ends: its letter, its signs,
// its number and its dots.
export function commandEnd(text, at) {
  let i = at + 1;
  while (i < text.length && '+#-'.includes(text[i])) ++i;
  while (i < text.length && text[i] >= '0' && text[i] <= '9') ++i;
  while (i < text.length && text[i] === '.') ++i;
  return i;
}
