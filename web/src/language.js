// The score language for the editor: its colouring (notes, lengths,
// commands, numbers, comments, voice separators), the marks of the commands
// that sound, and the meaning of a command under the pointer, all from the
// converter's own table of the language (score-language.js, made as the page
// is built).

import { HighlightStyle, StreamLanguage, syntaxHighlighting } from '@codemirror/language';
import { StateEffect, StateField } from '@codemirror/state';
import { Decoration, EditorView } from '@codemirror/view';
import { tags } from '@lezer/highlight';
import { COMMANDS, NOTES } from 'tinkra:score-language';

export { COMMANDS, NOTES };

// Each character's row of the language's table; letters in either case.
const rowOf = new Map();
for (const row of COMMANDS) {
  for (const c of row.characters) {
    rowOf.set(c, row);
    rowOf.set(c.toLowerCase(), row);
  }
}

// How the editor colours each kind of command.
const STYLE_OF = {
  note: 'note', rest: 'rest', setting: 'command', relative: 'command', ignored: 'command',
  separator: 'punctuation', voice_end: 'separator',
};

// The stream parser of the editor's colouring: a style for each command.
export const scoreParser = {
  name: 'tinkra-mml',
  token(stream) {
    if (stream.eatSpace()) return null;
    const c = stream.next();
    const row = rowOf.get(c);
    if (row?.kind === 'line_end') {
      stream.skipToEnd();
      return 'comment';
    }
    if (row?.kind === 'note') {
      stream.eatWhile(/[+#-]/);
      stream.match(/^\d*\.*/);
      return 'note';
    }
    if (row?.kind === 'rest') {
      stream.match(/^\d*\.*/);
      return 'rest';
    }
    if (row && STYLE_OF[row.kind]) return STYLE_OF[row.kind];
    if (/[\d]/.test(c) || c === '-' || c === '+') {
      stream.eatWhile(/\d/);
      return 'number';
    }
    return 'invalid';
  },
  tokenTable: {
    note: tags.variableName, rest: tags.atom, command: tags.keyword, number: tags.number,
    comment: tags.lineComment, separator: tags.separator, punctuation: tags.punctuation,
    invalid: tags.invalid,
  },
};
const scoreLanguage = StreamLanguage.define(scoreParser);

const scoreColours = HighlightStyle.define([
  { tag: tags.variableName, color: '#1f5fbf', fontWeight: '600' },
  { tag: tags.atom, color: '#6b7280' },
  { tag: tags.keyword, color: '#9b2c9e', fontWeight: '600' },
  { tag: tags.number, color: '#a15c00' },
  { tag: tags.lineComment, color: '#3f7f3f', fontStyle: 'italic' },
  { tag: tags.separator, color: '#d8432e', fontWeight: '700' },
  { tag: tags.punctuation, color: '#8a93a6' },
  { tag: tags.invalid, color: '#b42318', textDecoration: 'underline wavy' },
]);

export const scoreLanguageSupport = [scoreLanguage, syntaxHighlighting(scoreColours)];

// The commands sounding now: [{ from, to, voice }] in the editor's text.
export const setSounding = StateEffect.define();
const markOf = Array.from({ length: 6 }, (_, v) => Decoration.mark({ class: `cm-sounding cm-voice-${v + 1}` }));

export const soundingField = StateField.define({
  create: () => Decoration.none,
  update(marks, tr) {
    let next = marks.map(tr.changes);
    for (const effect of tr.effects) {
      if (effect.is(setSounding)) {
        const ranges = effect.value.filter((r) => r.to > r.from)
          .sort((a, b) => a.from - b.from || a.voice - b.voice)
          .map((r) => markOf[r.voice].range(r.from, r.to));
        next = Decoration.set(ranges, true);
      }
    }
    return next;
  },
  provide: (field) => EditorView.decorations.from(field),
});

// The meaning of a command letter from the language's table, as the
// page's hover shows it ({ title, text }), or null for no command.
export function describeCommand(letter) {
  const row = rowOf.get(letter);
  if (!row || row.kind === 'unknown' || row.kind === 'separator') return null;
  const shown = row.kind === 'note' ? [...row.characters].join(' ') : letter;
  let text = row.help;
  if (row.kind === 'setting') text += `: ${row.low} to ${row.high}, alone ${row.alone}`;
  else if (row.kind === 'relative') text += ` by n (alone 1)`;
  else if (row.kind === 'note' || row.kind === 'rest') text += `, length ${row.low} to ${row.high}`;
  if (row.reference) text += `. ${row.reference}`;
  return { title: shown.trim() || letter, text };
}

// The name of note number `note` of the tone table ("C4", "C#4" ... "B8").
export function noteName(note) {
  return NOTES[note]?.name ?? 'rest';
}
