// The score language for the editor: its colouring (notes, lengths,
// commands, numbers, comments, voice separators), the marks of the commands
// that sound, and the meaning of a command under the pointer.

import { HighlightStyle, StreamLanguage, syntaxHighlighting } from '@codemirror/language';
import { StateEffect, StateField } from '@codemirror/state';
import { Decoration, EditorView, hoverTooltip } from '@codemirror/view';
import { tags } from '@lezer/highlight';

const scoreLanguage = StreamLanguage.define({
  name: 'tinkra-mml',
  token(stream) {
    if (stream.eatSpace()) return null;
    const c = stream.next();
    if (c === ';') {
      stream.skipToEnd();
      return 'comment';
    }
    if (c === ',') return 'separator';
    if (c === '|' || c === '"') return 'punctuation';
    const upper = c.toUpperCase();
    if ('CDEFGAB'.includes(upper)) {
      stream.eatWhile(/[+#-]/);
      stream.match(/^\d*\.*/);
      return 'note';
    }
    if (upper === 'R') {
      stream.match(/^\d*\.*/);
      return 'rest';
    }
    if ('OTVLK<>{}MS'.includes(upper)) return 'command';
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
});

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

// A tooltip with the meaning of the command under the pointer, from
// `describe(letter)` ({ title, text } or null).
export function commandHover(describe) {
  return hoverTooltip((view, pos) => {
    const line = view.state.doc.lineAt(pos);
    const text = line.text;
    let at = pos - line.from;
    const comment = text.indexOf(';');
    if (comment >= 0 && at > comment) return null;
    // The command's letter: the character under the pointer or the nearest
    // letter before it within the same command (signs, digits, dots).
    while (at > 0 && /[\d.+#-]/.test(text[at] ?? '')) --at;
    const letter = (text[at] ?? '').toUpperCase();
    const entry = describe(letter);
    if (!entry) return null;
    return {
      pos: line.from + at,
      above: true,
      create() {
        const dom = document.createElement('div');
        dom.className = 'cm-command-help';
        const title = document.createElement('strong');
        title.textContent = entry.title;
        const body = document.createElement('div');
        body.textContent = entry.text;
        dom.append(title, body);
        return { dom };
      },
    };
  });
}
