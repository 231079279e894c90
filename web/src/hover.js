// What the pointer rests on in the score: a note's name, pitch in Hz, voice,
// volume and the time it sounds, from the library's reading of the score,
// and the command's meaning from the reference. The box stands below the
// line, so the line hovered stays in view.

import { hoverTooltip } from '@codemirror/view';
import { noteName } from './language.js';

// Seconds as m:ss.mmm.
export function exactClock(seconds) {
  const ms = Math.round(Math.max(seconds, 0) * 1000);
  const m = Math.floor(ms / 60000);
  return `${m}:${((ms - m * 60000) / 1000).toFixed(3).padStart(6, '0')}`;
}

// The lines that tell one note or rest: `note` a page note event (voice
// from 0; its frequency as the library's events give it), `rate` the
// sound's.
export function describeNote(note, rate, passes = 1) {
  const when = `from ${exactClock(note.start / rate)} to ${exactClock(note.end / rate)}`;
  const played = passes > 1 ? `, and ${passes - 1} more time${passes > 2 ? 's' : ''}` : '';
  if (note.note < 0) return `rest (voice ${note.voice + 1}) ${when}${played}`;
  const name = `note ${noteName(note.note)}, ${note.frequency.toFixed(1)} Hz`;
  return `${name} (voice ${note.voice + 1}, volume ${note.volume}) ${when}${played}`;
}

// The hover of the editor: `notesAt(pos)` gives { notes, rate } of the
// command at `pos` in the sound playing, or null;
// `describe(letter)` the command's meaning ({ title, text } or null).
export function scoreHover(describe, notesAt) {
  return hoverTooltip((view, pos) => {
    const line = view.state.doc.lineAt(pos);
    const { text } = line;
    let at = pos - line.from;
    const comment = text.indexOf(';');
    if (comment >= 0 && at >= comment) return null;
    // The command's letter: the character under the pointer or the nearest
    // letter before it within the same command (signs, digits, dots).
    while (at > 0 && /[\d.+#-]/.test(text[at] ?? '')) --at;
    const letter = (text[at] ?? '').toUpperCase();
    const entry = describe(letter);
    const sounded = /[A-GR]/.test(letter) ? notesAt(line.from + at) : null;
    if (!entry && !sounded) return null;
    return {
      pos: line.from + at,
      above: false,
      strictSide: true,
      create() {
        const dom = document.createElement('div');
        dom.className = 'cm-command-help';
        if (sounded && sounded.notes.length > 0) {
          const first = sounded.notes[0];
          const note = document.createElement('div');
          note.className = 'cm-note-help';
          note.textContent = describeNote(first, sounded.rate, sounded.notes.length);
          dom.append(note);
        }
        if (entry) {
          const title = document.createElement('strong');
          title.textContent = entry.title;
          const body = document.createElement('div');
          body.textContent = entry.text;
          dom.append(title, body);
        }
        return { dom };
      },
    };
  }, { hideOnChange: true });
}
