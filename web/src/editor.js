// The score editor: CodeMirror with the converter's messages as lint marks.
// The converter counts lines by line feeds and columns in bytes; the editor
// counts UTF-16 units, so positions are mapped through the score's encoding.

import { defaultKeymap, history, historyKeymap } from '@codemirror/commands';
import { lintGutter, lintKeymap, setDiagnostics } from '@codemirror/lint';
import { highlightSelectionMatches, searchKeymap } from '@codemirror/search';
import { ChangeSet, Compartment, EditorState } from '@codemirror/state';
import {
  drawSelection, dropCursor, EditorView, highlightActiveLine, highlightActiveLineGutter,
  highlightSpecialChars, keymap, lineNumbers,
} from '@codemirror/view';
import { voiceColumns } from './columns.js';
import { scoreLanguageSupport, setSounding, soundingField } from './language.js';
import { scoreHover } from './hover.js';

// How the score is laid out: soft wrap, and the voices in columns.
const layout = new Compartment();
const layoutOf = ({ wrap, columns }) => [wrap ? EditorView.lineWrapping : [], columns ? voiceColumns(wrap) : []];

const encoder = new TextEncoder();

// Bytes of `text` as the score holds them: UTF-8, or one byte per character
// for a score read as Latin-1 (characters past U+00FF become "?").
export function encodeScore(text, encoding) {
  if (encoding !== 'latin1') return encoder.encode(text);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; ++i) {
    const c = text.charCodeAt(i);
    bytes[i] = c <= 0xff ? c : 0x3f;
  }
  return bytes;
}

function utf8Length(codePoint) {
  if (codePoint < 0x80) return 1;
  if (codePoint < 0x800) return 2;
  if (codePoint < 0x10000) return 3;
  return 4;
}

// The document offset of byte `column` (from 1) of line `line` (from 1).
export function offsetOf(doc, line, column, encoding) {
  if (line < 1) return 0;
  if (line > doc.lines) return doc.length;
  const { from, text } = doc.line(line);
  let bytes = 0;
  let i = 0;
  while (i < text.length && bytes < column - 1) {
    const cp = text.codePointAt(i);
    bytes += encoding === 'latin1' ? 1 : utf8Length(cp);
    i += cp > 0xffff ? 2 : 1;
  }
  return from + i;
}

const SEVERITY = { warning: 'warning', error: 'error', failure: 'error', notice: 'info' };

// Lint marks for the messages that name a place in the score.
export function diagnosticsFor(doc, messages, encoding) {
  const marks = [];
  for (const m of messages) {
    if (m.line < 1 || m.kind === 'notice') continue;
    const from = offsetOf(doc, m.line, Math.max(m.column, 1), encoding);
    const line = doc.lineAt(from);
    let to = m.length > 0 ? offsetOf(doc, m.line, Math.max(m.column, 1) + m.length, encoding) : from + 1;
    to = Math.min(Math.max(to, from + 1), line.to);
    marks.push({
      from: Math.min(from, line.to), to: Math.max(to, Math.min(from, line.to)),
      severity: SEVERITY[m.kind] ?? 'info', message: m.text, source: 'tinkra',
    });
  }
  return marks;
}

// The line (from 1) and byte column (from 1) of document offset `pos`.
export function placeOf(doc, pos, encoding) {
  const line = doc.lineAt(pos);
  let bytes = 0;
  for (let i = 0; i < pos - line.from;) {
    const cp = line.text.codePointAt(i);
    bytes += encoding === 'latin1' ? 1 : utf8Length(cp);
    i += cp > 0xffff ? 2 : 1;
  }
  return { line: line.number, column: bytes + 1 };
}

// A new editor in `parent`. `onChange` runs after every edit of the text;
// `refuse(text, view)` returns a reason to keep a paste or drop out of the
// editor, or null to let it in; `onRefused(reason)` tells the person why; a file
// dropped on the editor goes to `onDropFile(file)`; `keys` are more key
// bindings; `onCursor(view)` runs when the cursor moves; `describe(letter)`
// gives a command's meaning for the pointer and `notesAt(pos)` what the
// command there played (see hover.js); `look` ({ wrap, columns }) is how the
// text is laid out.
export function createEditor(parent, {
  onChange, refuse, onRefused, onDropFile, keys, onCursor, describe, notesAt, look,
}) {
  const guard = (event, view, text) => {
    const reason = refuse(text, view);
    if (reason === null) return false;
    event.preventDefault();
    onRefused(reason);
    return true;
  };
  const state = EditorState.create({
    doc: '',
    extensions: [
      lineNumbers(),
      highlightActiveLineGutter(),
      highlightSpecialChars(),
      history(),
      drawSelection(),
      dropCursor(),
      highlightActiveLine(),
      highlightSelectionMatches(),
      lintGutter(),
      // Only line feeds end a score line; a carriage return is a character of
      // the score (the converter drops it).
      EditorState.lineSeparator.of('\n'),
      scoreLanguageSupport,
      soundingField,
      scoreHover(describe, notesAt ?? (() => null)),
      layout.of(layoutOf(look)),
      keymap.of([
        ...keys,
        ...defaultKeymap, ...historyKeymap, ...searchKeymap, ...lintKeymap,
      ]),
      EditorView.domEventHandlers({
        paste: (event, view) => guard(event, view, event.clipboardData?.getData('text/plain') ?? ''),
        drop: (event, view) => {
          const file = event.dataTransfer?.files?.[0];
          if (!file) return guard(event, view, event.dataTransfer?.getData('text/plain') ?? '');
          event.preventDefault();
          onDropFile(file);
          return true;
        },
      }),
      EditorView.updateListener.of((update) => {
        if (update.docChanged) onChange(update);
        if (update.selectionSet) onCursor(update.view);
      }),
      EditorView.contentAttributes.of({ 'aria-label': 'Score', spellcheck: 'false' }),
    ],
  });
  return new EditorView({ state, parent });
}

// The editor's text as it is now, for a conversion of it: `edited` adds each
// later edit, so that the conversion's marks can be moved to where their
// commands are by the time its messages come.
export function textNow(view) {
  const { doc } = view.state;
  return {
    doc,
    changes: ChangeSet.empty(doc.length),
    edited(update) { this.changes = this.changes.compose(update.changes); },
  };
}

// Lint marks for messages about `doc`, moved through `changes` (the edits
// made to it since); a mark whose command was deleted is dropped.
export function diagnosticsSince(doc, changes, messages, encoding) {
  const marks = [];
  for (const mark of diagnosticsFor(doc, messages, encoding)) {
    const from = changes.mapPos(mark.from, 1);
    const to = Math.max(from, changes.mapPos(mark.to, -1));
    const empty = mark.to > mark.from && to === from;
    if (!empty) marks.push({ ...mark, from, to });
  }
  return marks;
}

// Marks the messages of a conversion of `text` (from textNow) in the editor.
export function showMessages(view, messages, encoding, text) {
  view.dispatch(setDiagnostics(view.state, diagnosticsSince(text.doc, text.changes, messages, encoding)));
}

export function replaceText(view, text) {
  view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text } });
}

export function goTo(view, line, column, encoding) {
  const at = offsetOf(view.state.doc, line, Math.max(column, 1), encoding);
  view.dispatch({ selection: { anchor: at }, scrollIntoView: true });
  view.focus();
}

// Lays the text out anew: `look` is { wrap, columns }.
export function setLook(view, look) {
  view.dispatch({ effects: layout.reconfigure(layoutOf(look)) });
}

// Marks the commands that sound: [{ from, to, voice }].
export function showSounding(view, ranges) {
  view.dispatch({ effects: setSounding.of(ranges) });
}
